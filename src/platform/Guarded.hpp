// A value that host-app threads and the event loop share, reached only under its own mutex.
#pragma once

#include <mutex>
#include <utility>

namespace palvero::detail {

/// Holds `T` behind a mutex: read a copy, or read and change it inside a function run under the lock.
/// Never call out of the library (callbacks, delegates) from inside such a function.
template <class T>
class Guarded {
  public:
    /// A copy of the current values.
    T snapshot() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    /// Reads under the lock without copying everything: `read([](const T& v) { return v.region; })`.
    template <class F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(std::as_const(values_));
    }
    /// Changes values under the lock.
    template <class F>
    auto update(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(values_);
    }

  private:
    mutable std::mutex mutex_;
    T values_{};
};

}  // namespace palvero::detail
