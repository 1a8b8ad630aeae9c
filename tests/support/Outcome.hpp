// One callback result that a test waits for with a deadline, set from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace palvero::test {

/// Waits for one callback result with a deadline.
template <class T>
class Outcome {
  public:
    void set(T value) {
        // Notified under the lock: the waiter may destroy this object as soon as it sees the value.
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        changed_.notify_all();
    }
    std::optional<T> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return value_.has_value(); });
        return value_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
};

}  // namespace palvero::test
