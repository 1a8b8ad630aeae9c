// The WebSocket client the realtime channel talks through, and the factory that makes clients.
// The real client (Boost.Beast over OpenSSL) lives in WebSocketClient.cpp; nothing here needs Boost.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace palvero::platform {

/// One event of a WebSocket client, as delivered on the event loop.
struct WebSocketEvent {
    enum class Kind {
        connected,     ///< the upgrade succeeded; `headers` holds the response headers
        disconnected,  ///< the link closed: `reason` and `code` (1006 when it dropped without a close frame)
        cancelled,     ///< the close that this client's own disconnect() started is done
        text,          ///< a text frame in `data`
        binary,        ///< a binary frame in `data`
        ping,          ///< the peer pinged (the client answers by itself); payload in `data`
        pong,          ///< the peer answered a ping; payload in `data`
        error,         ///< the connect failed or timed out (reported once): `error` says why
        viabilityChanged,    ///< not produced by the Beast client (it has no source for it)
        reconnectSuggested,  ///< not produced by the Beast client (it has no source for it)
    };

    Kind kind = Kind::error;
    std::map<std::string, std::string> headers;
    std::string reason;
    std::uint16_t code = 0;
    std::string data;
    std::optional<std::string> error;
    bool viable = false;
};

/// A text for debug lines ("connected", "text", ...).
const char* toString(WebSocketEvent::Kind kind);

class WebSocketClient;

/// Receives a client's events, together with the client that made them (kept alive meanwhile): the
/// events that were waiting when the event loop took the first of them, in the order they came, in
/// one call. An event is handed over at once, never held back for a later one.
using WebSocketEventHandler = std::function<void(const std::shared_ptr<WebSocketClient>& client,
                                                 std::span<const WebSocketEvent> events)>;

/// A WebSocket client for one URL. Every call may come from any thread; events and write
/// completions run on the event loop. Releasing the last reference closes the link and stops its
/// events.
class WebSocketClient {
  public:
    using WriteCompletion = std::function<void()>;

    virtual ~WebSocketClient() = default;

    /// The handler of this client's events; set it before connect().
    virtual void setEventHandler(WebSocketEventHandler handler) = 0;
    /// Opens the link. A failure (or the connect deadline) is reported once, as an error event.
    virtual void connect() = 0;
    /// Closes the link with `closeCode`; a cancelled event follows once the close is done.
    virtual void disconnect(std::uint16_t closeCode) = 0;
    /// Writes one text frame; `completion` runs once it is written. Dropped when the link is not open.
    virtual void writeText(std::string text, WriteCompletion completion) = 0;
    /// Writes one ping frame with `payload` (at most 125 bytes); `completion` runs once it is written.
    virtual void writePing(std::string payload, WriteCompletion completion) = 0;
    /// The URL the client was made for.
    virtual const std::string& url() const = 0;
};

/// Makes clients "by kind": the real factory, or a test's fake.
class WebSocketFactory {
  public:
    virtual ~WebSocketFactory() = default;
    /// A client for `url` (wss:// or ws://) with a connect deadline of `timeoutMs`, or null when the
    /// URL cannot be used.
    virtual std::shared_ptr<WebSocketClient> create(const std::string& url, std::int64_t timeoutMs) = 0;
};

/// The factory the library uses (the Beast one unless a test installed another).
std::shared_ptr<WebSocketFactory> webSocketFactory();
void setWebSocketFactory(std::shared_ptr<WebSocketFactory> factory);

/// Settings of the real client that only tests change: where a host name really connects to, and
/// one more CA to trust besides the system's. Certificate and host-name checks stay on.
struct WebSocketTestOverrides {
    std::map<std::string, std::pair<std::string, std::uint16_t>> connectTo;  ///< host -> (address, port)
    std::string extraCaPem;
};
void setWebSocketTestOverrides(WebSocketTestOverrides overrides);

/// Stops the real client's network thread, closing every open link (shutdown and tests).
void shutdownWebSocketWorker();

/// The parts of a ws:// or wss:// URL. An empty port text means the scheme's default.
struct WebSocketUrl {
    bool secure = true;
    std::string host;
    std::uint16_t port = 443;
    std::string target = "/";
};
/// Reads `url`, or none when it is not a usable ws/wss URL.
std::optional<WebSocketUrl> parseWebSocketUrl(const std::string& url);

}  // namespace palvero::platform
