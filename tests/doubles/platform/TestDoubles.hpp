// The small stand-ins of tests: a settable clock, a seeded generator, a fixed device and a settable
// reachability.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "platform/Clock.hpp"
#include "platform/Device.hpp"
#include "platform/Random.hpp"
#include "platform/Reachability.hpp"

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

/// The device of tests: fixed answers.
class FixedDevice final : public Device {
  public:
    FixedDevice(std::string osVersion = "6.1.0-test",
                std::string vendorIdentifier = "00000000-0000-4000-8000-000000000001")
        : osVersion_(std::move(osVersion)), vendorIdentifier_(std::move(vendorIdentifier)) {}
    std::string osVersion() override { return osVersion_; }
    std::string vendorIdentifier() override { return vendorIdentifier_; }

  private:
    std::string osVersion_;
    std::string vendorIdentifier_;
};

/// The reachability of tests: answers what it was set to.
class SettableReachability final : public Reachability {
  public:
    explicit SettableReachability(bool reachable = true) : reachable_(reachable) {}
    bool isReachable() override { return reachable_.load(); }
    void setReachable(bool reachable) { reachable_.store(reachable); }

  private:
    std::atomic<bool> reachable_;
};

}  // namespace palvero::platform
