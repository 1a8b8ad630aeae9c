// The system generator: every draw within its bound, unbiased where a plain modulo is not, and no
// draw repeated across calls, threads or a fork.
#include "platform/Random.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace palvero::platform {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::shared_ptr<Random> systemRandom() {
    setRandom(nullptr);
    return random();
}

TEST(SystemRandom, EveryDrawStaysBelowItsBound) {
    auto generator = systemRandom();
    EXPECT_EQ(generator->uniform(0), 0u);
    const std::uint64_t bounds[] = {
        1, 2, 3, 62, 1000, 1ull << 32, (1ull << 32) + 1, 1ull << 63, (1ull << 63) + 1, kMax - 1, kMax};
    for (const std::uint64_t bound : bounds) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        for (int i = 0; i < 500; ++i) ASSERT_LT(generator->uniform(bound), bound);
    }
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 200; ++i) seen.insert(generator->uniform(3));
    EXPECT_EQ(seen, (std::set<std::uint64_t>{0, 1, 2}));
}

TEST(SystemRandom, ALargeBoundIsDrawnWithoutTheModuloBias) {
    // With a bound of about two thirds of 2^64, a plain draw % bound lands in the lower half of the
    // range two times in three; an unbiased draw does so half the time.
    auto generator = systemRandom();
    const std::uint64_t bound = kMax / 3 * 2;
    constexpr int kDraws = 2000;
    int lowerHalf = 0;
    for (int i = 0; i < kDraws; ++i) lowerHalf += generator->uniform(bound) < bound / 2 ? 1 : 0;
    // 1000 expected, with a spread of about 22: these limits are more than five spreads away.
    EXPECT_GT(lowerHalf, 880);
    EXPECT_LT(lowerHalf, 1120);
}

TEST(SystemRandom, DrawsDifferAcrossCallsThreadsAndAFork) {
    auto generator = systemRandom();
    EXPECT_NE(generator->uniform(kMax), generator->uniform(kMax));

    std::vector<std::vector<std::uint64_t>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& mine : drawn)
        threads.emplace_back([&generator, &mine] {
            for (int i = 0; i < 1000; ++i) mine.push_back(generator->uniform(kMax));
        });
    for (auto& t : threads) t.join();
    std::set<std::uint64_t> distinct;
    for (const auto& mine : drawn) distinct.insert(mine.begin(), mine.end());
    EXPECT_EQ(distinct.size(), 4000u);

    // A child that inherited the parent's generator state must not draw the parent's next numbers.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const std::uint64_t draw = generator->uniform(kMax);
        const bool written = ::write(fds[1], &draw, sizeof draw) == sizeof draw;
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    const std::uint64_t parentDraw = generator->uniform(kMax);
    std::uint64_t childDraw = 0;
    EXPECT_EQ(::read(fds[0], &childDraw, sizeof childDraw), static_cast<ssize_t>(sizeof childDraw));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(childDraw, parentDraw);
}

}  // namespace
}  // namespace palvero::platform
