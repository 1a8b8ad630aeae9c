// The test clocks and the seeded generator.
#include "platform/TestDoubles.hpp"

#include "platform/EventLoop.hpp"

namespace palvero::platform {

std::int64_t LoopClock::nowMs() const {
    return loop_->now();
}

std::uint64_t SeededRandom::uniform(std::uint64_t bound) {
    if (bound == 0) return 0;
    std::uniform_int_distribution<std::uint64_t> dist(0, bound - 1);
    std::lock_guard lock(mutex_);
    return dist(engine_);
}

}  // namespace palvero::platform
