// The scripted WebSocket client and its factory.
#include "platform/WebSocketFake.hpp"

#include "platform/EventLoop.hpp"

namespace palvero::platform {

void FakeWebSocketClient::setEventHandler(WebSocketEventHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Only counts the call. No event follows by itself; the test decides the outcome with
// emitConnected(), emitError() or another emit.
void FakeWebSocketClient::connect() {
    std::lock_guard lock(mutex_);
    ++connectCalls_;
}

// Records the code and leaves the handler uninformed until the test emits a closing event.
void FakeWebSocketClient::disconnect(std::uint16_t closeCode) {
    std::lock_guard lock(mutex_);
    disconnectCodes_.push_back(closeCode);
}

void FakeWebSocketClient::writeText(std::string text, WriteCompletion completion) {
    bool now;
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
        now = autoComplete_;
        // Only a non-empty completion is held, so completeWrites() never posts an empty one.
        if (!now && completion) held_.push_back(completion);
    }
    if (now && completion) eventLoop()->post(std::move(completion));
}

// Works as writeText() does and shares its held list, so held text and ping completions are later
// posted in the order of the writes.
void FakeWebSocketClient::writePing(std::string payload, WriteCompletion completion) {
    bool now;
    {
        std::lock_guard lock(mutex_);
        pings_.push_back(std::move(payload));
        now = autoComplete_;
        if (!now && completion) held_.push_back(completion);
    }
    if (now && completion) eventLoop()->post(std::move(completion));
}

int FakeWebSocketClient::connectCalls() const {
    std::lock_guard lock(mutex_);
    return connectCalls_;
}

std::vector<std::uint16_t> FakeWebSocketClient::disconnectCodes() const {
    std::lock_guard lock(mutex_);
    return disconnectCodes_;
}

std::vector<std::string> FakeWebSocketClient::texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

std::vector<std::string> FakeWebSocketClient::pings() const {
    std::lock_guard lock(mutex_);
    return pings_;
}

// Switching this on does not release completions already held; they still need completeWrites().
void FakeWebSocketClient::setAutoComplete(bool on) {
    std::lock_guard lock(mutex_);
    autoComplete_ = on;
}

void FakeWebSocketClient::completeWrites() {
    std::vector<WriteCompletion> held;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole list first means that a write made later, even by one of these
        // completions, waits for the next call. The completions are posted to the event loop, not
        // run here.
        held.swap(held_);
    }
    for (auto& c : held) eventLoop()->post(std::move(c));
}

void FakeWebSocketClient::emit(WebSocketEvent event) {
    // The client must be owned by a shared_ptr, as create() ensures, or shared_from_this() throws.
    // The captured pointer keeps the client alive until the loop has run the delivery.
    inbox_.push(std::move(event), [self = shared_from_this()] {
        std::vector<WebSocketEvent> batch;
        self->inbox_.take(batch);
        WebSocketEventHandler handler;
        {
            std::lock_guard lock(self->mutex_);
            // The handler is read at delivery, so one set after emit() but before the loop runs
            // still gets the events. It is called without the lock, which lets it write or
            // disconnect on this same client. With no handler set, the batch already taken is
            // dropped.
            handler = self->handler_;
        }
        if (handler && !batch.empty()) handler(self, batch);
    });
}

void FakeWebSocketClient::emitConnected(std::map<std::string, std::string> headers) {
    WebSocketEvent e;
    e.kind = WebSocketEvent::Kind::connected;
    e.headers = std::move(headers);
    emit(std::move(e));
}

void FakeWebSocketClient::emitText(std::string text) {
    WebSocketEvent e;
    e.kind = WebSocketEvent::Kind::text;
    e.data = std::move(text);
    emit(std::move(e));
}

void FakeWebSocketClient::emitDisconnected(std::string reason, std::uint16_t code) {
    WebSocketEvent e;
    e.kind = WebSocketEvent::Kind::disconnected;
    e.reason = std::move(reason);
    e.code = code;
    emit(std::move(e));
}

void FakeWebSocketClient::emitCancelled() {
    WebSocketEvent e;
    e.kind = WebSocketEvent::Kind::cancelled;
    emit(std::move(e));
}

void FakeWebSocketClient::emitError(std::optional<std::string> error) {
    WebSocketEvent e;
    e.kind = WebSocketEvent::Kind::error;
    e.error = std::move(error);
    emit(std::move(e));
}

void FakeWebSocketClient::emitPong(std::string payload) {
    WebSocketEvent e;
    e.kind = WebSocketEvent::Kind::pong;
    e.data = std::move(payload);
    emit(std::move(e));
}

std::shared_ptr<WebSocketClient> FakeWebSocketFactory::create(const std::string& url,
                                                              std::int64_t timeoutMs) {
    // A URL that does not parse gives null and leaves no record, so last() still returns the
    // client made before it.
    if (!parseWebSocketUrl(url)) return nullptr;
    auto client = std::make_shared<FakeWebSocketClient>(url, timeoutMs);
    std::lock_guard lock(mutex_);
    // The factory keeps shared ownership, so a test can still inspect a client after the library
    // has let go of it.
    clients_.push_back(client);
    return client;
}

std::vector<std::shared_ptr<FakeWebSocketClient>> FakeWebSocketFactory::clients() const {
    std::lock_guard lock(mutex_);
    return clients_;
}

std::shared_ptr<FakeWebSocketClient> FakeWebSocketFactory::last() const {
    std::lock_guard lock(mutex_);
    return clients_.empty() ? nullptr : clients_.back();
}

}  // namespace palvero::platform
