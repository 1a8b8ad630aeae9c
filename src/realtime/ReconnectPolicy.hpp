// What happens after the realtime link drops: retries 2 seconds apart within a window of 11 attempts
// and 30 seconds, then the fallback to message polling with the throttled notice, and the 30-second
// socket retry. Also the start-up choice between the socket and polling.
#pragma once

#include <cstdint>
#include <memory>

namespace palvero::detail {

class Settings;

class ReconnectPolicy {
  public:
    /// Retries are this far apart; the window holds at most `kMaxAttempts` attempts and lasts
    /// `kWindowMs` from its start (an elapsed `kWindowMs` still counts as inside).
    static constexpr std::int64_t kRetryDelayMs = 2'000;
    static constexpr std::int64_t kMaxAttempts = 10;
    static constexpr std::int64_t kWindowMs = 30'000;
    /// The socket retry once the window is over.
    static constexpr std::int64_t kRealtimeRetryIntervalMs = 30'000;

    /// One tick of the controller's 2-second reconnect timer: retry, fall back, or retry every 30 s.
    static void tryToReconnectInitiated();
    /// Counts an attempt and connects the socket when it is not connected.
    static void retryConnect();
    /// Starts the 30-second socket retry unless it runs already.
    static void startRealtimeReconnectTimer();

    /// Start-up with a restored login: without settings nothing happens; when the settings enable
    /// polling, polling starts and the connection delegate hears `onfeatureThrottled`; otherwise the
    /// socket connects.
    static void connectOrPoll(const std::shared_ptr<Settings>& settings);

    /// The auth answer accepted the realtime login: polling and the 30-second retry stop, retries still
    /// queued are dropped, and the window's start becomes 0.
    static void realtimeAuthenticated();
    /// Logout and the session reset: polling, the 30-second retry and the 2-second reconnect tick stop,
    /// and retries or timer starts still queued are dropped.
    static void stopTimers();
};

}  // namespace palvero::detail
