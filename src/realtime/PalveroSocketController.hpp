// The library's one realtime WebSocket: connecting to the stored chat host, authenticating, the
// 15-second keep-alive, the client's events and the drop handling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "config/SessionGate.hpp"
#include "palvero/Json.hpp"
#include "platform/WebSocketClient.hpp"

namespace palvero::detail {

class PalveroSocketOutgoingDataController;

class PalveroSocketController : public std::enable_shared_from_this<PalveroSocketController> {
  public:
    /// The seconds between keep-alive pings and between reconnect ticks, and the connect deadline.
    static constexpr std::int64_t kPingIntervalMs = 15'000;
    static constexpr std::int64_t kReconnectIntervalMs = 2'000;
    static constexpr std::int64_t kConnectTimeoutMs = 5'000;
    /// A link outside a session that drops before its login was accepted is reconnected at most this
    /// often, one retry step apart: the bounds of the reconnect policy.
    static constexpr std::int64_t kMaxPacedReconnects = 10;

    /// The one controller, made on first use.
    static std::shared_ptr<PalveroSocketController> shared();
    /// Replaces the one controller by a fresh one (tests and the library's reset).
    static void resetShared();

    PalveroSocketController();

    bool isConnected() const;
    void setIsConnected(bool value);
    /// True while the last connect() waits for its link: neither connected nor failed yet.
    bool isConnecting() const;
    bool shouldDisconnect() const;
    void setShouldDisconnect(bool value);
    /// The client made by the last connect(), or null.
    std::shared_ptr<platform::WebSocketClient> socket() const;
    std::shared_ptr<PalveroSocketOutgoingDataController> socketOutgoingHelper() const;
    /// Unset until first read, which stores and answers false.
    bool shouldLogout();
    void setShouldLogout(bool value);
    bool isAccidentalDisconnect() const;
    void setIsAccidentalDisconnect(bool value);

    /// Builds a new client for the stored chat host and port and, when not connected, opens it. A link
    /// whose close was asked for counts as gone: a new client replaces it.
    void connect();
    /// Closes the socket with 1000, or, when `shouldDisconnect` is false, only sets it back to true.
    void disconnect();
    /// Sends the auth frame with the realtime token.
    void sendAuth(const std::string& token);
    /// The drop handling: keep-alive off, status, then the reconnect: the retry policy for the link of a
    /// session (a registered or logged-in user), else a paced, bounded reconnect unless the login was
    /// accepted or the close was asked for.
    void onDisconnected();
    /// Writes `value` as one text frame; `completion` runs once it is written.
    void sendToWebSocket(const Json& value, std::function<void()> completion);
    /// Writes `value`'s JSON bytes as the payload of a ping frame.
    void sendPingToWebSocket(const Json& value, std::function<void()> completion);
    /// Hands an incoming text frame, read in `session`, to the realtime layer's frame reader
    /// (RealtimeUpcalls).
    void didReceiveEventFromWebSocket(const std::string& text, const SessionTicket& session);
    /// The events a client handed over together, in order. The frames of a client belong to the
    /// session it was made in: once that session has ended (a logout, also one made while the batch is
    /// handled) they are dropped, while the link's own events still go through the drop handling.
    void handleClientEvents(const std::shared_ptr<platform::WebSocketClient>& client,
                            std::span<const platform::WebSocketEvent> events);

  private:
    /// One event of a client whose frames belong to `session`; events of a client that is no longer
    /// `socket` are dropped.
    void handleClientEvent(const std::shared_ptr<platform::WebSocketClient>& client,
                           const platform::WebSocketEvent& event, const SessionTicket& session);
    /// The session the frames of `client` belong to (the one it was made in), or none when it is no
    /// longer `socket`.
    std::optional<SessionTicket> sessionOf(const std::shared_ptr<platform::WebSocketClient>& client) const;
    /// With `mutex_` held: true when the link is live and not being closed, which connect() keeps and
    /// hands to the session that asks for it.
    bool keepLiveLinkLocked();
    void ping();
    void reconnectTimerFired();
    void schedulePacedReconnect();

    mutable std::mutex mutex_;
    bool isConnected_ = false;
    bool shouldDisconnect_ = true;
    /// disconnect() asked the current client to close; its close may not be confirmed yet.
    bool closeRequested_ = false;
    /// connect() made a client whose connect has neither succeeded nor failed.
    bool connecting_ = false;
    std::shared_ptr<platform::WebSocketClient> socket_;
    /// The session `socket_` was made in (or kept for, when a connect found its link live).
    SessionTicket socketSession_ = SessionTicket::ended();
    std::shared_ptr<PalveroSocketOutgoingDataController> socketOutgoingHelper_;
    std::optional<bool> shouldLogout_;
    bool isAccidentalDisconnect_ = false;
};

}  // namespace palvero::detail
