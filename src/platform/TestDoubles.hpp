// Clock and Random for tests: a settable clock and a seeded, reproducible generator.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

#include "platform/Clock.hpp"
#include "platform/Random.hpp"

namespace palvero::platform {

class EventLoop;

/// A clock that stands still until set or advanced.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(std::int64_t nowMs = 1'767'225'600'000) : nowMs_(nowMs) {}
    std::int64_t nowMs() const override { return nowMs_.load(); }
    void set(std::int64_t nowMs) { nowMs_.store(nowMs); }
    void advance(std::int64_t ms) { nowMs_.fetch_add(ms); }

  private:
    std::atomic<std::int64_t> nowMs_;
};

/// A clock that reads an event loop's time, so that a manual loop moves the library's "now" too.
class LoopClock final : public Clock {
  public:
    explicit LoopClock(std::shared_ptr<EventLoop> loop) : loop_(std::move(loop)) {}
    std::int64_t nowMs() const override;

  private:
    std::shared_ptr<EventLoop> loop_;
};

/// The same sequence for the same seed.
class SeededRandom final : public Random {
  public:
    explicit SeededRandom(std::uint64_t seed = 1) : engine_(seed) {}
    std::uint64_t uniform(std::uint64_t bound) override;

  private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
};

}  // namespace palvero::platform
