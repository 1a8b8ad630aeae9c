// The manual loop: order of due work, virtual time, timer validity and posting from other threads.
#include "platform/ManualEventLoop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace palvero::platform {
namespace {

// Recorded times have this subtracted, so expected values read as offsets such as 5 or 10.
constexpr std::int64_t kStart = 1'000'000;

struct Recorder {
    std::vector<std::pair<std::string, std::int64_t>> seen;  // (what, virtual time since start)
    ManualEventLoop* loop = nullptr;
    auto task(std::string name) {
        // The name is copied into the task, but the recorder is captured by pointer, so it must
        // outlive queued tasks and have its loop set. The time is read when the task runs, not
        // when it is made.
        return [this, name] { seen.emplace_back(name, loop->now() - kStart); };
    }
};

TEST(ManualEventLoop, RunsDueWorkInDueTimeThenSchedulingOrder) {
    ManualEventLoop loop(kStart);
    Recorder r{{}, &loop};
    loop.post(r.task("a"));
    loop.postAfter(10, r.task("b"));
    loop.postAfter(5, r.task("c"));
    loop.post(r.task("d"));
    // Due at 5 like "c" but scheduled after it, so it must run second: timers and posted work
    // share one order.
    loop.scheduleTimer(5, false, [&](Timer&) { r.seen.emplace_back("timer", loop.now() - kStart); });
    loop.postAfter(-3, r.task("negative"));  // a past delay counts as now

    EXPECT_EQ(loop.pendingCount(), 6u);
    // The delay of -3 does not pull the next due time below the start.
    EXPECT_EQ(loop.nextDueTime(), kStart);
    loop.advance(10);
    // The three entries at 0 keep scheduling order, although "negative" was added last of all six.
    // "b" was scheduled before "c" but is due later, so it comes after it.
    const std::vector<std::pair<std::string, std::int64_t>> want{{"a", 0}, {"d", 0},     {"negative", 0},
                                                                 {"c", 5}, {"timer", 5}, {"b", 10}};
    EXPECT_EQ(r.seen, want);
    EXPECT_EQ(loop.now(), kStart + 10);
    EXPECT_EQ(loop.pendingCount(), 0u);
    EXPECT_EQ(loop.nextDueTime(), std::nullopt);
}

TEST(ManualEventLoop, WorkScheduledByWorkRunsAtItsOwnTimeWithinTheSpan) {
    ManualEventLoop loop(kStart);
    Recorder r{{}, &loop};
    // Delays inside this task count from the virtual time at which it runs, 3, and not from the
    // end of the span: 3 + 4 = 7 runs within advance(10), while 3 + 8 = 11 stays queued.
    loop.postAfter(3, [&] {
        r.seen.emplace_back("outer", loop.now() - kStart);
        loop.post(r.task("posted-now"));
        loop.postAfter(4, r.task("posted-later"));  // due at 7, inside the span
        loop.postAfter(8, r.task("beyond"));        // due at 11, outside
    });
    loop.advance(10);
    const std::vector<std::pair<std::string, std::int64_t>> want{
        {"outer", 3}, {"posted-now", 3}, {"posted-later", 7}};
    EXPECT_EQ(r.seen, want);
    EXPECT_EQ(loop.nextDueTime(), kStart + 11);

    // runPending runs what is due now, including what that work posts for now, without moving time.
    loop.post([&] { loop.post(r.task("chained")); });
    loop.runPending();
    EXPECT_EQ(r.seen.back(), (std::pair<std::string, std::int64_t>{"chained", 10}));
    // The clock stands at the end of the span, 10, although the last work in it ran at 7.
    EXPECT_EQ(loop.now(), kStart + 10);
}

TEST(ManualEventLoop, RepeatingAndOneShotTimers) {
    ManualEventLoop loop(kStart);
    std::vector<std::int64_t> fired;
    auto repeating = loop.scheduleTimer(15, true, [&](Timer&) { fired.push_back(loop.now() - kStart); });
    int oneShotRuns = 0;
    bool validInside = false;
    auto oneShot = loop.scheduleTimer(20, false, [&](Timer& t) {
        ++oneShotRuns;
        validInside = t.isValid();
    });

    loop.advance(50);
    // Each firing is one interval after the last; the next would be at 60, beyond the 50 advanced.
    EXPECT_EQ(fired, (std::vector<std::int64_t>{15, 30, 45}));
    EXPECT_EQ(oneShotRuns, 1);
    // A one-shot timer still counts as valid while its callback runs and turns invalid only
    // afterwards.
    EXPECT_TRUE(validInside);
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_TRUE(repeating->isValid());

    repeating->invalidate();
    // This passes 60, 75 and later multiples of 15, so a timer that was still live would add to
    // the three firings.
    loop.advance(100);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(oneShotRuns, 1);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(ManualEventLoop, DelaysBeyondTheEndOfTimeNeverComeDue) {
    ManualEventLoop loop(1000);
    int runs = 0;
    // Added to the start of 1000, this delay would overflow a signed 64-bit integer. The due time
    // must stop at INT64_MAX instead of wrapping to a negative value, which would make the work
    // due at once.
    loop.postAfter(INT64_MAX, [&] { ++runs; });
    auto timer = loop.scheduleTimer(INT64_MAX, true, [&](Timer&) { ++runs; });
    loop.advance(1'000'000);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(loop.nextDueTime(), INT64_MAX);
    timer->invalidate();
}

TEST(ManualEventLoop, TimerInvalidatedInsideACallbackDoesNotRunAgain) {
    ManualEventLoop loop(kStart);
    int selfRuns = 0;
    auto self = loop.scheduleTimer(10, true, [&](Timer& t) {
        // The second run is at 20; without the invalidation the timer would fire ten times by 100.
        if (++selfRuns == 2) t.invalidate();
    });

    // Two timers due at the same moment: the first one invalidates the second before it starts.
    std::shared_ptr<Timer> second;
    int secondRuns = 0;
    // The callback captures the pointer by reference because it is assigned only on the next line.
    // Scheduling this timer first makes it run first at 25, when the other is equally due.
    auto first = loop.scheduleTimer(25, false, [&](Timer&) { second->invalidate(); });
    second = loop.scheduleTimer(25, false, [&](Timer&) { ++secondRuns; });

    loop.advance(100);
    EXPECT_EQ(selfRuns, 2);
    EXPECT_FALSE(self->isValid());
    EXPECT_EQ(secondRuns, 0);
}

TEST(ManualEventLoop, TimerInvalidatedFromAnotherThreadWhileDueDoesNotRun) {
    ManualEventLoop loop(kStart);
    int runs = 0;
    auto timer = loop.scheduleTimer(5, true, [&](Timer&) { ++runs; });
    loop.advance(5);
    ASSERT_EQ(runs, 1);
    // Virtual time has reached the next firing, but the loop has not run it yet.
    std::thread([&] { timer->invalidate(); }).join();
    // This reaches the second firing at 10. The join has already completed the invalidation, so
    // the loop must pass the timer over.
    loop.advance(5);
    EXPECT_EQ(runs, 1);
}

TEST(ManualEventLoop, OtherThreadsMayPostWhileItRuns) {
    ManualEventLoop loop(kStart);
    constexpr int kThreads = 4, kEach = 200;
    // Only the posted tasks touch this vector, and they run on the test's thread inside
    // runPending, so it needs no lock. Starting at -1 lets index 0 pass the "previous + 1" check.
    std::vector<int> lastSeen(kThreads, -1);
    bool inOrder = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                loop.post([&, t, i] {
                    if (lastSeen[t] + 1 != i) inOrder = false;
                    lastSeen[t] = i;
                });
            }
        });
    }
    while (true) {
        loop.runPending();
        bool all = true;
        // A thread is finished once its last index, 199, has run; together with the order check,
        // that shows none of its 200 posts was lost or repeated.
        for (int t = 0; t < kThreads; ++t) all = all && lastSeen[t] == kEach - 1;
        if (all) break;
        std::this_thread::yield();
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(inOrder);  // one thread's posts keep their order
}

TEST(ManualEventLoop, KnowsItsOwnThreadAndRefusesReentry) {
    ManualEventLoop loop(kStart);
    EXPECT_FALSE(loop.isLoopThread());
    // Each flag starts opposite to its expected result, so a task that never ran would fail the
    // test.
    bool inside = false, otherThread = true;
    bool refused = false;
    loop.post([&] {
        inside = loop.isLoopThread();
        std::thread([&] { otherThread = loop.isLoopThread(); }).join();
        // The nested call is caught within the task, so the exception does not pass out through
        // runPending.
        try {
            loop.advance(1);
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    loop.runPending();
    EXPECT_TRUE(inside);
    EXPECT_FALSE(otherThread);
    EXPECT_TRUE(refused);
    // The thread counts as the loop's only while it is running work, so the answer is false again
    // once runPending returns.
    EXPECT_FALSE(loop.isLoopThread());
    EXPECT_THROW(loop.advance(-1), std::invalid_argument);
}

TEST(ManualEventLoop, SlotHandsOutTheInstalledLoop) {
    auto manual = std::make_shared<ManualEventLoop>(kStart);
    setEventLoop(manual);
    EXPECT_EQ(eventLoop(), manual);
    setEventLoop(nullptr);
    EXPECT_NE(eventLoop(), manual);
    shutdownEventLoop();
}

}  // namespace
}  // namespace palvero::platform
