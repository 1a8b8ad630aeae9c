// The events a test's delegate or bridge heard, each one line of text, added from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace palvero::test {

/// Events in the order they came; a test reads them, or waits for one with a deadline.
class EventRecorder {
  public:
    /// Writes one event down and wakes the waiters.
    void add(std::string event);
    /// Every event so far.
    std::vector<std::string> events() const;
    /// Whether some event starts with `prefix`.
    bool has(const std::string& prefix) const;
    /// Waits until some event starts with `prefix`, at most `limit`.
    bool waitFor(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Forgets the events so far.
    void clear();

  private:
    bool findLocked(const std::string& prefix) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

}  // namespace palvero::test
