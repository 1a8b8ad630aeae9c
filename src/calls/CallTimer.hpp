// The ring timer of an outgoing call: 40 seconds on the event loop, after which nobody answered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace palvero::platform {
class Timer;
}

namespace palvero::detail {

class CallTimer {
  public:
    static constexpr std::int64_t kRingTimeoutMs = 40'000;

    /// The one ring timer of the process.
    static CallTimer& shared();

    /// Runs `handler` on the event loop 40 seconds from now. A timer already running is invalidated
    /// first: only the newest call's timer may fire.
    void startTimer(std::function<void()> handler);
    /// Invalidates the running timer, if any.
    void stopTimer();
    /// True while a timer waits to fire.
    bool isRunning() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::Timer> timer_;
    /// Moves on with every start and stop, so that a firing that raced with them finds it changed.
    std::uint64_t generation_ = 0;
};

}  // namespace palvero::detail
