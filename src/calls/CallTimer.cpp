// The ring timer.
#include "calls/CallTimer.hpp"

#include "calls/CallsLayer.hpp"

#include <utility>

#include "model/DebugLog.hpp"
#include "platform/EventLoop.hpp"

namespace palvero::detail {

// Runs one ring timer at a time and keeps a late firing from reaching a newer call. Each start and
// stop takes the timer out of the slot and raises the generation under the mutex, then invalidates
// the old timer after releasing it. A firing compares the generation it captured with the current
// one before it calls the handler.
CallTimer& CallTimer::shared() {
    return callsLayer().ringTimer;
}

void CallTimer::startTimer(std::function<void()> handler) {
    std::shared_ptr<platform::Timer> replaced;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(timer_, nullptr);
        generation = ++generation_;
    }
    // The timer of an earlier call would otherwise fire into the call that replaced it.
    if (replaced) replaced->invalidate();
    debugLog("================= Call timer started =================");

    auto timer = platform::eventLoop()->scheduleTimer(
        kRingTimeoutMs, false, [this, generation, handler = std::move(handler)](platform::Timer&) {
            {
                std::lock_guard lock(mutex_);
                // If start A took generation 1 and a stop moved it to 2, a late firing of A
                // returns here.
                if (generation != generation_) return;
                timer_.reset();
            }
            debugLog("================= Call timer fired =================");
            // Called after the lock is released: a handler that stops or restarts the timer takes
            // the same non-recursive mutex.
            handler();
        });

    std::lock_guard lock(mutex_);
    if (generation == generation_) {
        timer_ = std::move(timer);
    } else {
        // Stopped or restarted while it was being scheduled.
        timer->invalidate();
    }
}

void CallTimer::stopTimer() {
    std::shared_ptr<platform::Timer> stopped;
    {
        std::lock_guard lock(mutex_);
        stopped = std::exchange(timer_, nullptr);
        ++generation_;
    }
    debugLog("================= Call timer stopped =================");
    if (stopped) stopped->invalidate();
}

bool CallTimer::isRunning() const {
    std::lock_guard lock(mutex_);
    return timer_ && timer_->isValid();
}

}  // namespace palvero::detail
