// The events a test's delegate or bridge heard.
#include "support/EventRecorder.hpp"

namespace palvero::test {

// Keeps the events in one vector under one mutex. Adding appends and wakes the waiters, and each
// wake repeats the prefix search until it matches or the limit passes.
void EventRecorder::add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
}

std::vector<std::string> EventRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

bool EventRecorder::has(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return findLocked(prefix);
}

bool EventRecorder::waitFor(const std::string& prefix, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return findLocked(prefix); });
}

void EventRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// Call with mutex_ held, since it takes no lock itself. An empty prefix matches as soon as one
// event exists.
bool EventRecorder::findLocked(const std::string& prefix) const {
    for (const auto& e : events_)
        if (e.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace palvero::test
