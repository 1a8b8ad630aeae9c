// The socket controller: the one realtime link, its keep-alive and its drop handling.
#include "realtime/PalveroSocketController.hpp"

#include <cmath>

#include "config/SDKUserDefaults.hpp"
#include "model/DebugLog.hpp"
#include "platform/EventLoop.hpp"
#include "realtime/ConnectionNotices.hpp"
#include "realtime/PalveroSocketOutgoingDataController.hpp"
#include "realtime/PalveroSocketsIncomingDataController.hpp"
#include "realtime/RealtimeLayer.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

using platform::WebSocketEvent;
using Status = PalveroTypes::ConnectionStatus;

namespace {

// False for what the JSON writer could not write as a frame: numbers that are not finite.
bool isWritableJson(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case Json::value_t::object:
        case Json::value_t::array:
            for (const auto& item : value) {
                if (!isWritableJson(item)) return false;
            }
            return true;
        case Json::value_t::discarded:
            return false;
        default:
            return true;
    }
}

// The frame text for a debug line: the realtime token in the body never appears.
std::string withoutAuthValue(const Json& value) {
    if (value.is_object() && value.contains("body") && value["body"].is_object() &&
        value["body"].contains("auth")) {
        Json copy = value;
        copy["body"].erase("auth");
        return copy.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Serialises `value` for a frame, or prints why it cannot be sent and answers none.
std::optional<std::string> serialiseForFrame(const Json& value, const char* invalidLine) {
    if (!(value.is_object() || value.is_array()) || !isWritableJson(value)) {
        debugLog(std::string(invalidLine) + value.dump(-1, ' ', false, Json::error_handler_t::replace));
        return std::nullopt;
    }
    try {
        return value.dump();
    } catch (const Json::exception& e) {
        // Texts that are not UTF-8 cannot be written.
        debugLog(std::string("[WEBSOCKET] Error serializing JSON:\n") + e.what());
        return std::nullopt;
    }
}

void scheduleInto(std::shared_ptr<platform::Timer> RealtimeValues::*slot, std::int64_t intervalMs,
                  platform::EventLoop::TimerCallback tick) {
    auto loop = platform::eventLoop();
    realtimeState().update([&](RealtimeValues& v) {
        if (isValid(v.*slot)) return;
        v.*slot = loop->scheduleTimer(intervalMs, true, std::move(tick));
    });
}

void invalidateSlot(std::shared_ptr<platform::Timer> RealtimeValues::*slot) {
    auto timer = realtimeState().read([&](const RealtimeValues& v) { return v.*slot; });
    if (timer && timer->isValid()) timer->invalidate();
}

}  // namespace

std::shared_ptr<PalveroSocketController> PalveroSocketController::shared() {
    auto& layer = realtimeLayer();
    std::lock_guard lock(layer.socketMutex);
    if (!layer.socket) layer.socket = std::make_shared<PalveroSocketController>();
    return layer.socket;
}

void PalveroSocketController::resetShared() {
    std::shared_ptr<PalveroSocketController> old;
    {
        auto& layer = realtimeLayer();
        std::lock_guard lock(layer.socketMutex);
        old = std::exchange(layer.socket, nullptr);
    }
    // The old controller's client goes with it; its late events find no controller and are dropped.
}

PalveroSocketController::PalveroSocketController()
    : socketOutgoingHelper_(std::make_shared<PalveroSocketOutgoingDataController>()) {}

bool PalveroSocketController::isConnected() const {
    std::lock_guard lock(mutex_);
    return isConnected_;
}
void PalveroSocketController::setIsConnected(bool value) {
    std::lock_guard lock(mutex_);
    isConnected_ = value;
    if (value) connecting_ = false;
}
bool PalveroSocketController::isConnecting() const {
    std::lock_guard lock(mutex_);
    return connecting_;
}
bool PalveroSocketController::shouldDisconnect() const {
    std::lock_guard lock(mutex_);
    return shouldDisconnect_;
}
void PalveroSocketController::setShouldDisconnect(bool value) {
    std::lock_guard lock(mutex_);
    shouldDisconnect_ = value;
}
std::shared_ptr<platform::WebSocketClient> PalveroSocketController::socket() const {
    std::lock_guard lock(mutex_);
    return socket_;
}
std::shared_ptr<PalveroSocketOutgoingDataController> PalveroSocketController::socketOutgoingHelper() const {
    std::lock_guard lock(mutex_);
    return socketOutgoingHelper_;
}
bool PalveroSocketController::shouldLogout() {
    std::lock_guard lock(mutex_);
    if (!shouldLogout_) shouldLogout_ = false;
    return *shouldLogout_;
}
void PalveroSocketController::setShouldLogout(bool value) {
    std::lock_guard lock(mutex_);
    shouldLogout_ = value;
}
bool PalveroSocketController::isAccidentalDisconnect() const {
    std::lock_guard lock(mutex_);
    return isAccidentalDisconnect_;
}
void PalveroSocketController::setIsAccidentalDisconnect(bool value) {
    std::lock_guard lock(mutex_);
    isAccidentalDisconnect_ = value;
}

bool PalveroSocketController::keepLiveLinkLocked() {
    if (!isConnected_ || closeRequested_) return false;
    socketSession_ = SessionTicket::current();
    return true;
}

void PalveroSocketController::connect() {
    // A live link is kept: replacing its client would close it while isConnected still says
    // connected, and no later connect would open a link again. A link being closed is not kept: the
    // login that follows a logout at once (a user switch) would otherwise be left without one. A kept
    // link serves the session that asks for it from now on.
    {
        std::lock_guard lock(mutex_);
        if (keepLiveLinkLocked()) return;
    }
    const SDKUserDefaults defaults;
    std::optional<std::string> host = defaults.getChatHostOverride();
    if (!host) host = defaults.getChatHostAppSpecific();
    if (!host) host = defaults.getChatHost();
    if (!host) return;
    const std::string url = "wss://" + *host + ":" + defaults.getChatWssPort().value_or("") + "/";
    auto client = platform::webSocketFactory()->create(url, kConnectTimeoutMs);
    if (!client) {
        debugLog("websocket URL is not valid: " + url);
        return;
    }
    client->setEventHandler([weak = weak_from_this()](const std::shared_ptr<platform::WebSocketClient>& from,
                                                      std::span<const WebSocketEvent> events) {
        if (auto self = weak.lock()) self->handleClientEvents(from, events);
    });
    std::shared_ptr<platform::WebSocketClient> replaced;
    {
        std::lock_guard lock(mutex_);
        if (keepLiveLinkLocked()) return;  // a connected event came in meanwhile
        replaced = std::exchange(socket_, client);
        socketSession_ = SessionTicket::current();
        // The closing link's late events are dropped as those of a replaced client.
        isConnected_ = false;
        closeRequested_ = false;
        connecting_ = true;
    }
    replaced.reset();  // released outside the lock: it closes its link
    client->connect();
    realtimeState().update([](RealtimeValues& v) { v.connectionStatus = Status::connecting; });
    notifyConnection(ConnectionNotice::connecting);
}

void PalveroSocketController::disconnect() {
    std::shared_ptr<platform::WebSocketClient> client;
    {
        std::lock_guard lock(mutex_);
        if (!shouldDisconnect_) {
            shouldDisconnect_ = true;
            return;
        }
        client = socket_;
        closeRequested_ = client != nullptr;
    }
    if (client) client->disconnect(1000);
}

void PalveroSocketController::sendAuth(const std::string& token) {
    if (auto helper = socketOutgoingHelper()) helper->sendAuthData(token);
}

void PalveroSocketController::onDisconnected() {
    bool closeAskedFor = false;
    {
        std::lock_guard lock(mutex_);
        isConnected_ = false;
        connecting_ = false;
        closeAskedFor = closeRequested_;
    }
    invalidateSlot(&RealtimeValues::pingTimer);
    const bool wasConnected = realtimeState().update([](RealtimeValues& v) {
        if (v.connectionStatus != Status::connected) return false;
        v.connectionStatus = Status::disconnected;
        return true;
    });
    if (wasConnected) notifyConnection(ConnectionNotice::disconnected);
    const SDKUserDefaults defaults;
    // A logged-in user whose link never authenticated (a first connect that failed) is a session too:
    // its link is retried by the policy like a registered one's.
    if (defaults.getBool(SDKUserDefaults::isRegisteredForXmpp).value_or(false) || defaults.getUID()) {
        // The one place an attempt is counted: each drop, that is each link or connect that failed.
        realtimeState().update([](RealtimeValues& v) { ++v.reconnectAttempts; });
        scheduleInto(&RealtimeValues::reconnectTimer, kReconnectIntervalMs,
                     [weak = weak_from_this()](platform::Timer&) {
                         if (auto self = weak.lock()) self->reconnectTimerFired();
                     });
        // The policy's retries reconnect, two seconds apart and bounded: a reconnect at once here
        // would make a service that accepts and closes a tight loop.
        return;
    }
    if (!closeAskedFor && !shouldLogout()) schedulePacedReconnect();
}

void PalveroSocketController::schedulePacedReconnect() {
    auto loop = platform::eventLoop();
    const bool scheduled = realtimeState().update([&](RealtimeValues& v) {
        if (isValid(v.pacedReconnectTimer) || v.pacedReconnects >= kMaxPacedReconnects) return false;
        ++v.pacedReconnects;
        v.pacedReconnectTimer =
            loop->scheduleTimer(kReconnectIntervalMs, false, [weak = weak_from_this()](platform::Timer&) {
                auto self = weak.lock();
                if (self && !self->isConnected()) self->connect();
            });
        return true;
    });
    if (!scheduled) debugLog("the websocket is not reconnected: its reconnects are used up");
}

void PalveroSocketController::sendToWebSocket(const Json& value, std::function<void()> completion) {
    debugLog("Socket data received to sent to socket server");
    auto text = serialiseForFrame(value, "[WEBSOCKET] Value is not a valid JSON object.\n ");
    if (!text) return;
    debugLog("Here the jsonString to be sent is " + withoutAuthValue(value));
    if (auto client = socket()) client->writeText(std::move(*text), std::move(completion));
}

void PalveroSocketController::sendPingToWebSocket(const Json& value, std::function<void()> completion) {
    debugLog("sendPingToWebSocket data received to sent to socket server");
    auto bytes = serialiseForFrame(value, "[sendPingToWebSocket] Value is not a valid JSON object.\n ");
    if (!bytes) return;
    debugLog("Here the sendPingToWebSocket to be sent is " + withoutAuthValue(value));
    if (auto client = socket()) client->writePing(std::move(*bytes), std::move(completion));
}

void PalveroSocketController::didReceiveEventFromWebSocket(const std::string& text,
                                                           const SessionTicket& session) {
    const auto handler = realtimeLayer().upcall(&RealtimeUpcalls::incomingText);
    if (handler) {
        handler(text, session);
    } else {
        didReceiveIncomingFrame(text, session);
    }
}

std::optional<SessionTicket> PalveroSocketController::sessionOf(
    const std::shared_ptr<platform::WebSocketClient>& client) const {
    std::lock_guard lock(mutex_);
    if (client != socket_) return std::nullopt;
    return socketSession_;
}

void PalveroSocketController::handleClientEvents(const std::shared_ptr<platform::WebSocketClient>& client,
                                                 std::span<const WebSocketEvent> events) {
    // None for a replaced client, whose events handleClientEvent drops.
    const std::optional<SessionTicket> session = sessionOf(client);
    for (const WebSocketEvent& event : events) {
        // Asked for each frame: a delegate may log out while the batch is handled.
        if (session && event.kind == WebSocketEvent::Kind::text && !session->holds()) {
            debugLog("dropped a frame: the session it was read in has ended");
            continue;
        }
        handleClientEvent(client, event, session.value_or(SessionTicket::ended()));
    }
}

void PalveroSocketController::handleClientEvent(const std::shared_ptr<platform::WebSocketClient>& client,
                                                const WebSocketEvent& event, const SessionTicket& session) {
    if (client != socket()) {
        debugLog(std::string("dropped an event of a replaced websocket: ") + platform::toString(event.kind));
        return;
    }
    using Kind = WebSocketEvent::Kind;
    switch (event.kind) {
        case Kind::connected: {
            setIsConnected(true);
            sendAuth(SDKUserDefaults().getJWT().value_or(""));
            invalidateSlot(&RealtimeValues::reconnectTimer);
            scheduleInto(&RealtimeValues::pingTimer, kPingIntervalMs,
                         [weak = weak_from_this()](platform::Timer&) {
                             if (auto self = weak.lock()) self->ping();
                         });
            break;
        }
        case Kind::disconnected:
            debugLog("websocket is disconnected: " + event.reason +
                     " with code: " + std::to_string(event.code));
            onDisconnected();
            break;
        case Kind::cancelled:
            debugLog("Cancelled called of websocket");
            onDisconnected();
            break;
        case Kind::text:
            if (event.data != "OK!") didReceiveEventFromWebSocket(event.data, session);
            break;
        case Kind::binary:
            debugLog("Received data: " + std::to_string(event.data.size()));
            break;
        case Kind::pong: {
            const std::int64_t now = platform::eventLoop()->now();
            realtimeState().update([now](RealtimeValues& v) { v.lastPongTime = now; });
            break;
        }
        case Kind::ping:
            debugLog("websocket received a ping");
            break;
        case Kind::error: {
            {
                std::lock_guard lock(mutex_);
                isConnected_ = false;
                isAccidentalDisconnect_ = true;
                shouldLogout_ = false;
            }
            if (event.error) {
                debugLog("websocket encountered an error: " + *event.error);
            } else {
                debugLog("websocket encountered an error");
            }
            // The client reports a failed or timed-out connect this way, and no close follows it: the
            // link is gone and goes through the drop handling, or it would stay connecting for ever.
            onDisconnected();
            break;
        }
        case Kind::viabilityChanged:
            debugLog("viabilityChanged called of websocket");
            break;
        case Kind::reconnectSuggested:
            debugLog("reconnectSuggested called of websocket");
            connect();
            break;
    }
}

void PalveroSocketController::ping() {
    if (!socketOutgoingHelper()) return;
    shared()->sendPingToWebSocket(Json{{"action", "ping"}}, [] { debugLog("Ping sent successfully"); });
}

void PalveroSocketController::reconnectTimerFired() {
    debugLog("try to reconnect called");
    const auto tick = realtimeLayer().upcall(&RealtimeUpcalls::reconnectTick);
    if (tick) tick();
}

}  // namespace palvero::detail
