// The library's event loop: the one thread on which REST completions, WebSocket events and every
// timer run. The real loop runs a Boost.Asio io_context on a library thread; tests use the manual
// loop (ManualEventLoop.hpp) in virtual time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace palvero::platform {

/// A scheduled one-shot or repeating timer. Invalidating it (from any thread, from inside its own
/// callback too) guarantees that its callback does not start again.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual bool isValid() const = 0;
    virtual void invalidate() = 0;
};

class EventLoop {
  public:
    using Task = std::function<void()>;
    using TimerCallback = std::function<void(Timer&)>;

    virtual ~EventLoop() = default;

    /// Runs `task` on the loop as soon as possible, after work already posted.
    virtual void post(Task task) = 0;
    /// Runs `task` on the loop after `delayMs` milliseconds (0 or less: as soon as possible).
    virtual void postAfter(std::int64_t delayMs, Task task) = 0;
    /// Schedules a timer that fires after `intervalMs` and, when `repeats`, every `intervalMs` after that.
    /// A one-shot timer is no longer valid once it has fired.
    virtual std::shared_ptr<Timer> scheduleTimer(std::int64_t intervalMs, bool repeats,
                                                 TimerCallback callback) = 0;
    /// Milliseconds since 1970 by the loop's clock.
    virtual std::int64_t now() const = 0;
    /// True on the loop's own thread (the manual loop: while it runs work).
    virtual bool isLoopThread() const = 0;
};

/// `ms` (at least 0) as a steady-clock duration. A span longer than that clock can hold is cut to the
/// longest one it can, so that a very long wait stays a long wait instead of overflowing into the past.
inline std::chrono::steady_clock::duration steadyDelay(std::int64_t ms) {
    using namespace std::chrono;
    constexpr std::int64_t longest = duration_cast<milliseconds>(steady_clock::duration::max()).count();
    return milliseconds(std::clamp<std::int64_t>(ms, 0, longest));
}

/// The loop the library uses. Made (real, with its thread) on first use unless one was installed.
std::shared_ptr<EventLoop> eventLoop();
/// The loop in use (the installed one, else the default one), or null when none was made yet.
std::shared_ptr<EventLoop> runningEventLoop();
/// Installs the loop to use (tests install a ManualEventLoop); null goes back to the default.
void setEventLoop(std::shared_ptr<EventLoop> loop);
/// Stops and drops the default real loop, joining its thread (shutdown and tests).
void shutdownEventLoop();

}  // namespace palvero::platform
