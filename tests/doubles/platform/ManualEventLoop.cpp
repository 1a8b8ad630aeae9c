// The manual event loop: a queue ordered by (due time, scheduling order) over virtual time.
#include "platform/ManualEventLoop.hpp"

#include <atomic>
#include <stdexcept>

namespace palvero::platform {
namespace {

// Virtual time stops at its last millisecond: work due later than that is simply never due.
std::int64_t later(std::int64_t time, std::int64_t span) {
    if (span <= 0) return time;
    return time > INT64_MAX - span ? INT64_MAX : time + span;
}

}  // namespace

struct ManualEventLoop::TimerState final : Timer {
    std::int64_t intervalMs = 0;
    bool repeats = false;
    TimerCallback callback;  // touched by the running thread only once scheduled
    std::atomic<bool> valid{true};

    bool isValid() const override { return valid.load(); }
    void invalidate() override { valid.store(false); }
};

ManualEventLoop::ManualEventLoop(std::int64_t startMs) : now_(startMs) {}

ManualEventLoop::~ManualEventLoop() = default;

void ManualEventLoop::enqueue(std::int64_t due, Entry entry) {
    std::lock_guard lock(mutex_);
    if (due < now_) due = now_;
    queue_.emplace(Key{due, nextSeq_++}, std::move(entry));
}

void ManualEventLoop::post(Task task) {
    postAfter(0, std::move(task));
}

void ManualEventLoop::postAfter(std::int64_t delayMs, Task task) {
    std::int64_t due;
    {
        std::lock_guard lock(mutex_);
        due = later(now_, delayMs);
    }
    enqueue(due, Entry{std::move(task), nullptr});
}

std::shared_ptr<Timer> ManualEventLoop::scheduleTimer(std::int64_t intervalMs, bool repeats,
                                                      TimerCallback callback) {
    auto timer = std::make_shared<TimerState>();
    // A repeating timer of no interval would never let time move; the smallest step is one millisecond.
    timer->intervalMs = std::max<std::int64_t>(intervalMs, repeats ? 1 : 0);
    timer->repeats = repeats;
    timer->callback = std::move(callback);
    std::int64_t due;
    {
        std::lock_guard lock(mutex_);
        due = later(now_, timer->intervalMs);
    }
    enqueue(due, Entry{nullptr, timer});
    return timer;
}

// Takes the earliest entry due at or before `until`, moves the clock to its due time and runs it
// without holding the lock, so that the work may post, schedule and read the time.
bool ManualEventLoop::runOne(std::int64_t until) {
    Entry entry;
    std::int64_t due;
    {
        std::lock_guard lock(mutex_);
        auto it = queue_.begin();
        if (it == queue_.end() || it->first.first > until) return false;
        due = it->first.first;
        entry = std::move(it->second);
        queue_.erase(it);
        if (due > now_) now_ = due;
    }
    if (entry.task) {
        entry.task();
    } else if (auto& timer = entry.timer; timer->isValid()) {
        timer->callback(*timer);
        if (!timer->repeats) {
            timer->invalidate();
        } else if (const std::int64_t next = later(due, timer->intervalMs); timer->isValid() && next > due) {
            enqueue(next, Entry{nullptr, timer});
        }
        if (!timer->isValid()) timer->callback = nullptr;  // releases what it holds
    }
    return true;
}

void ManualEventLoop::advance(std::int64_t ms) {
    if (ms < 0) throw std::invalid_argument("ManualEventLoop::advance: negative span");
    std::int64_t target;
    {
        std::lock_guard lock(mutex_);
        if (runner_ != std::thread::id{})
            throw std::logic_error("ManualEventLoop::advance: called from its own work");
        runner_ = std::this_thread::get_id();
        target = later(now_, ms);
    }
    try {
        while (runOne(target)) {
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        runner_ = {};
        throw;
    }
    std::lock_guard lock(mutex_);
    now_ = target;
    runner_ = {};
}

void ManualEventLoop::runPending() {
    advance(0);
}

std::size_t ManualEventLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [key, entry] : queue_) {
        if (entry.task || entry.timer->isValid()) ++n;
    }
    return n;
}

std::optional<std::int64_t> ManualEventLoop::nextDueTime() const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : queue_) {
        if (entry.task || entry.timer->isValid()) return key.first;
    }
    return std::nullopt;
}

void ManualEventLoop::passTime(std::int64_t ms) {
    if (ms < 0) throw std::invalid_argument("ManualEventLoop::passTime: negative span");
    std::lock_guard lock(mutex_);
    now_ = later(now_, ms);
}

std::int64_t ManualEventLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualEventLoop::isLoopThread() const {
    std::lock_guard lock(mutex_);
    return runner_ == std::this_thread::get_id();
}

}  // namespace palvero::platform
