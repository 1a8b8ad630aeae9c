// The realtime channel's process-wide values: the connection status, the reconnect count and window,
// the last pong, the polling start point and the keep-alive, reconnect, socket-retry and polling
// timers. Host-app threads and the event loop both touch them, so they live behind one mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "config/SessionGate.hpp"
#include "palvero/Enumerations.hpp"
#include "platform/EventLoop.hpp"
#include "platform/Guarded.hpp"

namespace palvero::detail {

struct RealtimeValues {
    std::optional<PalveroTypes::ConnectionStatus> connectionStatus =
        PalveroTypes::ConnectionStatus::disconnected;
    std::int64_t reconnectAttempts = 0;
    std::int64_t lastPongTime = 0;                    ///< milliseconds since 1970
    std::shared_ptr<platform::Timer> pingTimer;       ///< the 15-second keep-alive; null: never scheduled
    std::shared_ptr<platform::Timer> reconnectTimer;  ///< the 2-second reconnect tick; null: never scheduled
    /// Start of the reconnect window (milliseconds since 1970); none until first set, 0 after an auth answer.
    std::optional<std::int64_t> reconnectStartTime;
    /// The first attempt of the current drops opened the window already (its retry may still be
    /// connecting while the attempts stay at 1); cleared when the attempts start again.
    bool reconnectWindowOpened = false;
    /// Lower bound in time (milliseconds since 1970) of the messages the next poll asks for; 0: none.
    std::int64_t initTimeMillis = 0;
    /// Id of the last message received (over the socket or polled); the next poll starts after it. A
    /// send does not move it: a message of another that reached the service before the send was
    /// answered has a lower id, and a poll that started after the sent one would pass it over.
    std::int64_t latestMessageId = 0;
    std::shared_ptr<platform::Timer> pollingTimer;  ///< the repeating message poll; null: never scheduled
    std::shared_ptr<platform::Timer>
        realtimeReconnectTimer;  ///< the 30-second socket retry; null: never scheduled
    /// Reconnects of a link outside a session (no login) since the last accepted auth answer, and
    /// the one-shot timer of the next one.
    std::int64_t pacedReconnects = 0;
    std::shared_ptr<platform::Timer> pacedReconnectTimer;
    /// The connection delegate heard `onfeatureThrottled` for the throttled period that runs now.
    bool throttledNoticeSent = false;
    /// The session of the poll whose answer is awaited, or none: one poll at a time.
    std::optional<SessionTicket> pollInFlight;
    /// Moves on whenever the retries and the polling are stopped, so that a retry or a timer start
    /// queued before that finds it changed and does nothing.
    std::uint64_t reconnectEpoch = 0;
};

/// True when `timer` is scheduled and still valid (an empty slot is a timer that never ran).
inline bool isValid(const std::shared_ptr<platform::Timer>& timer) {
    return timer && timer->isValid();
}

class RealtimeState : public Guarded<RealtimeValues> {
  public:
    /// Back to the start values, invalidating every timer (tests and the library's reset).
    void reset();
};

/// The one instance for the process.
RealtimeState& realtimeState();

}  // namespace palvero::detail
