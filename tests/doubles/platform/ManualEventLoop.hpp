// The event loop for tests: virtual time that moves only when the test says so.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/EventLoop.hpp"

namespace palvero::platform {

/// Runs posted work and timers in virtual time on the thread that calls advance() or runPending().
/// Due work runs in due-time order, work due at the same time in the order it was scheduled.
/// Any thread may post and schedule.
class ManualEventLoop final : public EventLoop {
  public:
    /// The virtual time starts at `startMs` (milliseconds since 1970).
    explicit ManualEventLoop(std::int64_t startMs = kDefaultStartMs);
    ~ManualEventLoop() override;

    static constexpr std::int64_t kDefaultStartMs = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

    /// Moves virtual time forward by `ms`, running everything that falls due on the way (each at its
    /// own due time), including work that this work schedules within the span.
    void advance(std::int64_t ms);
    /// Runs everything due now, including work that it posts for now; time does not move.
    void runPending();
    /// Moves virtual time forward by `ms` and runs nothing: the time that the work running now takes.
    /// What falls due meanwhile runs at the next advance() or runPending().
    void passTime(std::int64_t ms);
    /// Number of tasks and valid timers waiting.
    std::size_t pendingCount() const;
    /// When the earliest waiting work is due, if any.
    std::optional<std::int64_t> nextDueTime() const;

    void post(Task task) override;
    void postAfter(std::int64_t delayMs, Task task) override;
    std::shared_ptr<Timer> scheduleTimer(std::int64_t intervalMs, bool repeats,
                                         TimerCallback callback) override;
    std::int64_t now() const override;
    bool isLoopThread() const override;

    struct TimerState;

  private:
    struct Entry {
        Task task;                          // posted work, or
        std::shared_ptr<TimerState> timer;  // a timer's next firing
    };
    using Key = std::pair<std::int64_t, std::uint64_t>;  // (due time, scheduling order)

    void enqueue(std::int64_t due, Entry entry);
    bool runOne(std::int64_t until);

    mutable std::mutex mutex_;
    std::map<Key, Entry> queue_;
    std::uint64_t nextSeq_ = 0;
    std::int64_t now_;
    std::thread::id runner_{};
};

}  // namespace palvero::platform
