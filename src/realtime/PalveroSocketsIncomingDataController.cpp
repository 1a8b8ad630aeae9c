// Incoming text frames: the envelope is read key by key as the service sends it, the entities inside
// with the model's strict readers; whatever cannot be read is dropped with a debug line.
#include "realtime/PalveroSocketsIncomingDataController.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "config/DelegateRegistry.hpp"
#include "config/Hosts.hpp"
#include "config/SDKUserDefaults.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "model/JsonText.hpp"
#include "model/MessageFactory.hpp"
#include "model/MessageReading.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "palvero/model/MessageReceipt.hpp"
#include "palvero/model/TransientMessage.hpp"
#include "palvero/model/TypingIndicator.hpp"
#include "palvero/model/User.hpp"
#include "realtime/ConnectionNotices.hpp"
#include "realtime/IncomingMessageDispatch.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeLayer.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

namespace {

using ReceiverType = PalveroTypes::ReceiverType;

// The result points into `object`, so it is good only while that tree lives unchanged. A member
// holding JSON null still gives a non-null pointer; the typed readers below turn it away by its
// type.
const Json* memberAt(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A member of another type counts as missing: a "deviceId" of 5 reads the same as no "deviceId".
const std::string* textAt(const Json& object, std::string_view key) {
    const Json* v = memberAt(object, key);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

const Json* objectAt(const Json& object, std::string_view key) {
    const Json* v = memberAt(object, key);
    return v && v->is_object() ? v : nullptr;
}

// A JSON integer that fits 64 bits; fractions and larger numbers are no integer.
std::optional<std::int64_t> integerAt(const Json& object, std::string_view key) {
    const Json* v = memberAt(object, key);
    if (!v) return std::nullopt;
    // The JSON library answers true to is_number_integer for unsigned values too, and its parser
    // stores non-negative integers as unsigned. So -5 is taken here and 5 goes to the range check
    // below; without the second test, 9223372036854775808 would wrap to a negative number.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        // Compared while still unsigned, so 9223372036854775807 passes and one more gives none.
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Equal lengths also keep b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Bytes outside A to Z stay as they are, so UTF-8 text must match byte for byte and the
        // locale plays no part.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The sending user of a typing, transient, presence or receipt body. A body without a "user" object
// gives an empty user, as the user reader does for no dictionary; a malformed one gives none.
std::shared_ptr<User> senderOf(const Json& body, std::string_view frameType) {
    auto result = User::userFromJSON(objectAt(body, "user"));
    if (!result.value) {
        debugLog("dropped a " + std::string(frameType) + " frame whose user cannot be read:",
                 result.error ? result.error->errorDescription() : std::string("no user"));
    }
    return result.value;
}

// The auth answer's "code": a decimal text, or (our choice) a JSON integer; anything else counts as 200.
std::int64_t authCode(const Json& body) {
    const Json* code = memberAt(body, "code");
    if (!code) return 200;
    // "401" gives 401, while a text that is no decimal number falls back to 200 and leaves the
    // decision to the "status" check in handleAuthResponse.
    if (code->is_string()) return parseDecimalInt64(code->get_ref<const std::string&>()).value_or(200);
    if (auto number = integerAt(body, "code")) return *number;
    return 200;
}

}  // namespace

// Both the status and the code must agree: "OK" with code 401 is refused, and so is a missing
// status with code 200. A refusal returns before any state changes, so the connection status and
// the count of reconnect attempts stay as they were.
void PalveroSocketsIncomingDataController::handleAuthResponse(const Json& body) {
    const std::int64_t code = authCode(body);
    const std::string* status = textAt(body, "status");
    if (!status || *status != "OK") {
        debugLog("realtime auth was not accepted");
        return;
    }
    if (code != 200) {
        debugLog("realtime auth was not accepted, code", code);
        return;
    }
    // The drop handling in PalveroSocketController::onDisconnected reads this stored flag: once it
    // is set, a lost link goes to the retry policy instead of the paced reconnects.
    SDKUserDefaults().setBool(SDKUserDefaults::isRegisteredForXmpp, true);
    // Set before the notice goes out, so a listener that asks for the status finds it connected.
    // onDisconnected sends its disconnected notice only when it finds this status.
    realtimeState().update(
        [](RealtimeValues& v) { v.connectionStatus = PalveroTypes::ConnectionStatus::connected; });
    notifyConnection(ConnectionNotice::connected);
    auto controller = PalveroSocketController::shared();
    controller->setIsAccidentalDisconnect(false);
    // While this is true, onDisconnected starts no paced reconnect. A later error event sets it
    // back to false before its own drop handling.
    controller->setShouldLogout(true);
    if (auto events = realtimeLayer().upcall(&RealtimeUpcalls::session)) events->realtimeAuthenticated();
    // Cleared on an accepted login and not on a mere connect: a service that opens links but
    // refuses the login keeps adding to the count. After three drops the count is still 3 while
    // realtimeAuthenticated runs and becomes 0 here.
    realtimeState().update([](RealtimeValues& v) { v.reconnectAttempts = 0; });
}

void PalveroSocketsIncomingDataController::handleTypingIndicator(const Json& frame, const Json& body) {
    const std::string* receiver = textAt(frame, "receiver");
    if (!receiver) {
        debugLog("dropped a typing frame without a receiver");
        return;
    }
    const std::string* type = textAt(frame, "receiverType");
    // The match is exact, unlike the one for receipts: "Group" or a missing type counts as a user.
    const ReceiverType receiverType = type && *type == "group" ? ReceiverType::group : ReceiverType::user;
    auto indicator = std::make_shared<TypingIndicator>(*receiver, receiverType);
    auto sender = senderOf(body, "typing");
    if (!sender) return;
    indicator->setSender(std::move(sender));
    // Metadata that is not an object is left out and the indicator is still delivered.
    if (const Json* metadata = objectAt(body, "metadata")) indicator->setMetadata(*metadata);
    const std::string* action = textAt(body, "action");
    auto delegate = delegates().message.get();
    if (!delegate) return;
    // Anything but "started" ends the typing, a missing action included.
    if (action && *action == "started") {
        delegate->onTypingStarted(indicator);
    } else {
        delegate->onTypingEnded(indicator);
    }
}

void PalveroSocketsIncomingDataController::handleTransientMessage(const Json& frame, const Json& body) {
    const std::string* receiver = textAt(frame, "receiver");
    if (!receiver) {
        debugLog("dropped a transient frame without a receiver");
        return;
    }
    const std::string* type = textAt(frame, "receiverType");
    const ReceiverType receiverType = type && *type == "group" ? ReceiverType::group : ReceiverType::user;
    // The data must be an object; a text or an array drops the frame.
    const Json* data = objectAt(body, "data");
    if (!data) {
        debugLog("dropped a transient frame without an object data");
        return;
    }
    auto message = std::make_shared<TransientMessage>(*receiver, receiverType, *data);
    auto sender = senderOf(body, "transient");
    if (!sender) return;
    message->setSender(std::move(sender));
    if (auto delegate = delegates().message.get()) delegate->onTransisentMessageReceived(message);
}

void PalveroSocketsIncomingDataController::handlePresence(const Json& body) {
    auto user = senderOf(body, "presence");
    if (!user) return;
    const std::string* action = textAt(body, "action");
    auto delegate = delegates().user.get();
    if (!delegate) return;
    // Presence has no unknown state: a missing or unfamiliar action reports the user as offline.
    if (action && *action == "available") {
        delegate->onUserOnline(user);
    } else {
        delegate->onUserOffline(user);
    }
}

void PalveroSocketsIncomingDataController::handleReceipts(const Json& frame, const Json& body) {
    // Required here, whereas typing and transient frames fall back to a user receiver.
    const std::string* type = textAt(frame, "receiverType");
    if (!type) {
        debugLog("dropped a receipts frame without a receiver type");
        return;
    }
    const ReceiverType receiverType =
        equalsIgnoringAsciiCase(*type, "group") ? ReceiverType::group : ReceiverType::user;
    auto user = senderOf(body, "receipts");
    if (!user) return;
    const std::string* action = textAt(body, "action");
    if (!action) {
        debugLog("dropped a receipts frame without an action");
        return;
    }
    // "READ" and "read" both count as read; every other action text counts as delivered.
    const auto receiptType = equalsIgnoringAsciiCase(*action, "read")
                                 ? MessageReceipt::ReceiptType::read
                                 : MessageReceipt::ReceiptType::delivered;
    auto delegate = delegates().message.get();
    if (!delegate) return;
    const std::string* messageId = textAt(body, "messageId");
    const std::string* receiverId = textAt(frame, "receiver");
    // Missing details do not drop the receipt: the ids become empty texts and the timestamp 0. An
    // id sent as a number also reads as empty. `user` is moved from here and must not be used
    // afterwards.
    auto receipt = std::make_shared<MessageReceipt>(messageId ? *messageId : std::string(), std::move(user),
                                                    receiverId ? *receiverId : std::string(), receiverType,
                                                    receiptType, integerAt(body, "timestamp").value_or(0));
    if (receiptType == MessageReceipt::ReceiptType::read) {
        delegate->onMessagesRead(receipt);
    } else {
        delegate->onMessagesDelivered(receipt);
    }
}

void PalveroSocketsIncomingDataController::handleMessage(const Json& body) {
    deliverMessage(BaseMessage::baseMessageFromJSON(body));
}

// Takes the tree over, so the caller must not read `body` after the call.
void PalveroSocketsIncomingDataController::handleMessage(Json&& body) {
    deliverMessage(messageFromParsedJSON(std::move(body)));
}

// `bodyText` must be the text that `body` was parsed from, as both go into the same message.
void PalveroSocketsIncomingDataController::handleMessage(const Json& body, std::string_view bodyText) {
    deliverMessage(messageFromParsedJSON(body, bodyText));
}

void PalveroSocketsIncomingDataController::handleMessage(const JsonText& frame, std::string_view bodyText) {
    deliverMessage(messageFromText(frame, bodyText));
}

// All handleMessage overloads end here. A result has three outcomes: a message, an error, or
// neither, which stands for a kind that is not read. A message is dispatched together with the
// session its frame was read in.
void PalveroSocketsIncomingDataController::deliverMessage(Result<std::shared_ptr<BaseMessage>> result) {
    if (result.value) {
        dispatchIncomingMessage(result.value, session_);
    } else if (result.error) {
        debugLog("dropped a message frame that cannot be read:", result.error->errorDescription());
    } else {
        debugLog("dropped a message frame of a kind the library does not read");
    }
}

std::optional<Json> convertToDictionary(std::string_view text) {
    return convertToDictionary(JsonText(text));
}

std::optional<Json> convertToDictionary(const JsonText& text) {
    std::string failure;
    std::optional<Json> parsed = text.parse(&failure);
    if (!parsed) {
        debugLog(failure);
        return std::nullopt;
    }
    // Valid JSON that is no object, such as [1,2], gives none without a debug line; only a parse
    // failure prints its reason.
    if (!parsed->is_object()) return std::nullopt;
    return parsed;
}

namespace {

// A message frame of another device, the frame the service sends most, read from simdjson's values
// without a tree of the frame: true when it was one (and is handled), false for any other frame.
bool handledAsMessageFrame(const JsonText& text, const SessionTicket& session) {
    std::optional<std::string_view> bodyText;
    {
        // The document lives only in this block. The body text is taken from `text` instead, so it
        // can be used after the document is gone.
        const JsonDocument document(text);
        const JsonView frame = document.root();
        const JsonView type = frame.member("type");
        // False drops nothing: didReceiveIncomingFrame then parses the frame into a tree and
        // decides there.
        if (!frame.objectMember("body").present() || !type.isString() || type.string() != "message")
            return false;
        // This device's own message is declined too, and the tree path then drops it by the same
        // id comparison.
        if (const JsonView deviceId = frame.member("deviceId");
            deviceId.isString() && deviceId.string() == ensureResourceId())
            return false;
        bodyText = text.memberText("body");
    }
    if (!bodyText) return false;
    // True follows even when the message cannot be read: deliverMessage has logged it by then, and
    // false would have the same frame handled a second time.
    PalveroSocketsIncomingDataController(session).handleMessage(text, *bodyText);
    return true;
}

}  // namespace

void didReceiveIncomingFrame(std::string_view bytes, const SessionTicket& session) {
    const JsonText text(bytes);
    if (handledAsMessageFrame(text, session)) return;
    // Text that gives no object becomes an empty one, so it ends at the missing body check below.
    // `body` and `type` point into `frame`, which must therefore outlive them; moving the body out
    // is left to the last branch that needs it.
    Json frame = convertToDictionary(text).value_or(Json::object());
    const Json* body = objectAt(frame, "body");
    if (!body) {
        debugLog("dropped a frame without an object body");
        return;
    }
    const std::string* type = textAt(frame, "type");
    PalveroSocketsIncomingDataController handler(session);
    // Of the frames with this device's id only the auth answer is handled. An auth frame with
    // another id, or with none, ends below as some other event and cannot mark this link as
    // connected.
    if (const std::string* deviceId = textAt(frame, "deviceId");
        deviceId && *deviceId == ensureResourceId()) {
        if (type && *type == "auth") {
            handler.handleAuthResponse(*body);
        } else {
            debugLog("dropped a frame of this device");
        }
        return;
    }
    // A missing type becomes an empty text, which matches no branch and ends in the last one.
    const std::string kind = type ? *type : std::string();
    if (kind == "typing_indicator") {
        handler.handleTypingIndicator(frame, *body);
    } else if (kind == "transient_message") {
        handler.handleTransientMessage(frame, *body);
    } else if (kind == "presence") {
        handler.handlePresence(*body);
    } else if (kind == "receipts") {
        handler.handleReceipts(frame, *body);
    } else if (kind == "message") {
        // The message keeps the body's own text as its raw message rather than the parsed tree.
        if (auto bodyText = text.memberText("body"))
            handler.handleMessage(*body, *bodyText);
        else
            handler.handleMessage(std::move(frame["body"]));
    } else {
        debugLog("some other event");
    }
}

}  // namespace palvero::detail
