// Building the outgoing frames and handing them to the socket controller.
#include "realtime/PalveroSocketOutgoingDataController.hpp"

#include <mutex>

#include "config/Hosts.hpp"
#include "config/PresenceSubscription.hpp"
#include "config/SDKUserDefaults.hpp"
#include "model/DebugLog.hpp"
#include "palvero/model/User.hpp"
#include "platform/EventLoop.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeLayer.hpp"

namespace palvero::detail {

namespace {

// Copies the handler out of the layer first, so it runs with no lock held. The null test matters
// because calling an empty std::function throws; without a handler, a null user goes to
// userDictionary just as it does when nobody is logged in.
Json loggedInUserObject() {
    const auto source = realtimeLayer().upcall(&RealtimeUpcalls::loggedInUser);
    std::shared_ptr<User> user = source ? source() : nullptr;
    return User().userDictionary(user.get());
}

// Gives null for a value outside both enumerators, for example one cast from an integer. The three
// senders with a receiver test for that null and return before they build anything.
const char* receiverTypeText(PalveroTypes::ReceiverType type) {
    switch (type) {
        case PalveroTypes::ReceiverType::user:
            return "user";
        case PalveroTypes::ReceiverType::group:
            return "group";
    }
    return nullptr;
}

// The completion captures the pointer, not the text, and may run after the caller has returned.
// The line must therefore outlive the write, as the string literals passed here do.
void send(const Json& frame, const char* doneLine) {
    PalveroSocketController::shared()->sendToWebSocket(frame, [doneLine] { debugLog(doneLine); });
}

}  // namespace

std::string PalveroSocketOutgoingDataController::deviceId() {
    return ensureResourceId();
}

// The caller must have checked the receiver type, because a null text from receiverTypeText cannot
// be turned into a JSON string. A missing app id or user id becomes "", so both keys are present
// in each frame. The body is left for the caller to add.
Json PalveroSocketOutgoingDataController::envelope(const std::string& type, const std::string& receiverId,
                                                   ReceiverType receiverType) {
    const SDKUserDefaults defaults;
    Json frame = Json::object();
    frame["appId"] = defaults.getAppID().value_or("");
    frame["receiver"] = receiverId;
    frame["receiverType"] = receiverTypeText(receiverType);
    frame["deviceId"] = deviceId();
    frame["type"] = type;
    frame["sender"] = defaults.getUID().value_or("");
    return frame;
}

// Does not use envelope(): an auth frame has no receiver or receiver type, and its sender sits
// inside the body instead of at the top level.
void PalveroSocketOutgoingDataController::sendAuthData(const std::string& token) {
    const SDKUserDefaults defaults;
    // Read once and used twice, so the top level and the body carry the same id.
    const std::string device = deviceId();
    Json frame = Json::object();
    frame["appId"] = defaults.getAppID().value_or("");
    frame["deviceId"] = device;
    frame["type"] = "auth";
    Json body = Json::object();
    body["auth"] = token;
    const Json presence = presenceSubscriptionFields();
    // The object is const, so reading a key it lacks would be undefined instead of adding it. This
    // key must therefore be present, while "roles" is tested with contains() first.
    body["presenceSubscription"] = presence["presenceSubscription"];
    body["sender"] = defaults.getUID().value_or("");
    if (presence.contains("roles")) body["roles"] = presence["roles"];
    body["deviceId"] = device;
    frame["body"] = std::move(body);
    // The token is erased from a copy made for the log; erasing it from the frame itself would
    // send an auth without its token.
    Json shown = frame;
    shown["body"].erase("auth");  // the realtime token is never printed
    debugLog("here the socketData is going to sent", shown);
    send(frame, "Auth data send through socket successfully");
}

void PalveroSocketOutgoingDataController::sendReceipt(MessageReceipt::ReceiptType receiptType,
                                                      const std::string& messageId,
                                                      const std::string& receiverId,
                                                      ReceiverType receiverType,
                                                      const std::string& messageSender) {
    if (!receiverTypeText(receiverType)) return debugLog("receipt not sent: unknown receiver type");
    Json frame = envelope("receipts", receiverId, receiverType);
    const bool read = receiptType == MessageReceipt::ReceiptType::read;
    Json body = Json::object();
    // Any receipt type other than read goes out as "delivered", and then carries no
    // "messageSender" key at all.
    body["action"] = read ? "read" : "delivered";
    if (read) body["messageSender"] = messageSender;
    body["user"] = loggedInUserObject();
    body["timestamp"] = platform::eventLoop()->now();
    body["messageId"] = messageId;
    frame["body"] = std::move(body);
    // With the default handler dump() throws on invalid UTF-8, so an odd id would end the call
    // before the send. Replacement characters avoid that and affect only the printed text, since
    // the frame is passed on unchanged.
    debugLog("here the final json is " + frame.dump(-1, ' ', false, Json::error_handler_t::replace));
    send(frame, "data send through socket successfully");
}

void PalveroSocketOutgoingDataController::sendTypingIndicator(bool ended, const std::string& receiverId,
                                                              ReceiverType receiverType,
                                                              const std::optional<Json>& metadata) {
    if (!receiverTypeText(receiverType)) return debugLog("typing indicator not sent: unknown receiver type");
    Json frame = envelope("typing_indicator", receiverId, receiverType);
    Json body = Json::object();
    body["action"] = ended ? "ended" : "started";
    body["user"] = loggedInUserObject();
    // The key is left out when metadata is absent, not an object or empty: {} adds nothing, while
    // {"a":1} is copied as it is.
    if (metadata && metadata->is_object() && !metadata->empty()) body["metadata"] = *metadata;
    frame["body"] = std::move(body);
    debugLog("here the final json is " + frame.dump(-1, ' ', false, Json::error_handler_t::replace));
    send(frame, "data send through socket successfully");
}

void PalveroSocketOutgoingDataController::sendTransientMessage(const Json& data,
                                                               const std::string& receiverId,
                                                               ReceiverType receiverType) {
    if (!receiverTypeText(receiverType)) return debugLog("transient message not sent: unknown receiver type");
    Json frame = envelope("transient_message", receiverId, receiverType);
    Json body = Json::object();
    body["user"] = loggedInUserObject();
    // Data that is not an object, such as [1,2], is replaced by {} and still sent. The incoming
    // side drops a transient frame whose data is not an object, so the key has to hold one.
    body["data"] = data.is_object() ? data : Json::object();
    frame["body"] = std::move(body);
    debugLog("here the final json is " + frame.dump(-1, ' ', false, Json::error_handler_t::replace));
    send(frame, "data send through socket successfully");
}

}  // namespace palvero::detail
