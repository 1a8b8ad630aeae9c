// The realtime channel's process-wide values: the connection status, the reconnect count, the last
// pong and the keep-alive and reconnect timers. Host-app threads and the event loop both touch
// them, so they live behind one mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "palvero/Enumerations.hpp"
#include "platform/EventLoop.hpp"

namespace palvero::detail {

struct RealtimeValues {
    std::optional<PalveroTypes::ConnectionStatus> connectionStatus =
        PalveroTypes::ConnectionStatus::disconnected;
    std::int64_t reconnectAttempts = 0;
    std::int64_t lastPongTime = 0;                    ///< milliseconds since 1970
    std::shared_ptr<platform::Timer> pingTimer;       ///< the 15-second keep-alive; null: never scheduled
    std::shared_ptr<platform::Timer> reconnectTimer;  ///< the 2-second reconnect tick; null: never scheduled
};

/// True when `timer` is scheduled and still valid (an empty slot is a timer that never ran).
inline bool isValid(const std::shared_ptr<platform::Timer>& timer) {
    return timer && timer->isValid();
}

class RealtimeState {
  public:
    RealtimeValues snapshot() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    template <class F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(std::as_const(values_));
    }
    /// Changes values under the lock. Never call out of the library from inside `f`.
    template <class F>
    auto update(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(values_);
    }
    /// Back to the start values, invalidating both timers (tests and the library's reset).
    void reset();

  private:
    mutable std::mutex mutex_;
    RealtimeValues values_;
};

/// The one instance for the process.
RealtimeState& realtimeState();

}  // namespace palvero::detail
