// A scripted WebSocket client and factory for unit tests: they record what the library asks for
// and deliver the events a test scripts, on the event loop, as the real client does.
#pragma once

#include <mutex>
#include <vector>

#include "platform/LoopBatches.hpp"
#include "platform/WebSocketClient.hpp"

namespace palvero::platform {

class FakeWebSocketClient final : public WebSocketClient,
                                  public std::enable_shared_from_this<FakeWebSocketClient> {
  public:
    FakeWebSocketClient(std::string url, std::int64_t timeoutMs)
        : url_(std::move(url)), timeoutMs_(timeoutMs) {}

    void setEventHandler(WebSocketEventHandler handler) override;
    void connect() override;
    void disconnect(std::uint16_t closeCode) override;
    void writeText(std::string text, WriteCompletion completion) override;
    void writePing(std::string payload, WriteCompletion completion) override;
    const std::string& url() const override { return url_; }

    std::int64_t timeoutMs() const { return timeoutMs_; }
    int connectCalls() const;
    std::vector<std::uint16_t> disconnectCodes() const;
    std::vector<std::string> texts() const;  ///< text frames written, in order
    std::vector<std::string> pings() const;  ///< ping payloads written, in order
    /// Whether writes complete by themselves (the default) or wait for completeWrites().
    void setAutoComplete(bool on);
    /// Runs the completions of writes held back so far.
    void completeWrites();

    /// Hands an event to the event loop, tagged with this client, as the real client does: the events
    /// emitted before the loop runs make one batch.
    void emit(WebSocketEvent event);
    void emitConnected(std::map<std::string, std::string> headers = {});
    void emitText(std::string text);
    void emitDisconnected(std::string reason, std::uint16_t code);
    void emitCancelled();
    void emitError(std::optional<std::string> error);
    void emitPong(std::string payload = {});

  private:
    const std::string url_;
    const std::int64_t timeoutMs_;
    mutable std::mutex mutex_;
    WebSocketEventHandler handler_;
    int connectCalls_ = 0;
    std::vector<std::uint16_t> disconnectCodes_;
    std::vector<std::string> texts_;
    std::vector<std::string> pings_;
    bool autoComplete_ = true;
    std::vector<WriteCompletion> held_;
    LoopBatches<WebSocketEvent> inbox_;
};

/// Makes FakeWebSocketClients and keeps every one it made.
class FakeWebSocketFactory final : public WebSocketFactory {
  public:
    std::shared_ptr<WebSocketClient> create(const std::string& url, std::int64_t timeoutMs) override;

    std::vector<std::shared_ptr<FakeWebSocketClient>> clients() const;
    /// The client made last, or null.
    std::shared_ptr<FakeWebSocketClient> last() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeWebSocketClient>> clients_;
};

}  // namespace palvero::platform
