// Receipts, typing indicators and transient messages: written on the realtime socket only, when
// the service's mode allows it and the socket is connected.
#include <algorithm>
#include <cctype>

#include "config/SDKUserDefaults.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "palvero/model/MessageReceipt.hpp"
#include "palvero/model/TransientMessage.hpp"
#include "palvero/model/TypingIndicator.hpp"
#include "palvero/model/User.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/PalveroSocketOutgoingDataController.hpp"

namespace palvero {

namespace {

using ReceiptType = MessageReceipt::ReceiptType;

// No stored mode, or "DEFAULT" in any letter case, allows realtime sends.
bool modeAllowsSends() {
    auto mode = detail::SDKUserDefaults().getMode();
    if (!mode) return true;
    static constexpr std::string_view kDefault = "DEFAULT";
    // The form with both end iterators also compares lengths, so "default" matches while "DEF" and
    // an empty mode do not. Only the stored side is turned to upper case, so kDefault has to stay
    // in capitals. The cast is needed because toupper is undefined for negative char values.
    return std::equal(mode->begin(), mode->end(), kDefault.begin(), kDefault.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
}

// Stricter than modeAllowsSends: with no mode stored this is false although sends are allowed. It
// only decides about a log line.
bool isDefaultModeStored() {
    auto mode = detail::SDKUserDefaults().getMode();
    return mode && modeAllowsSends();
}

// The outgoing frame writer of a connected socket, or null.
std::shared_ptr<detail::PalveroSocketOutgoingDataController> connectedWriter() {
    auto controller = detail::PalveroSocketController::shared();
    // Callers treat null as a reason to drop the frame: nothing is queued for a later connection.
    if (!controller->isConnected()) return nullptr;
    return controller->socketOutgoingHelper();
}

// A missing user and a user without a uid both become the empty string.
std::string uidOf(const std::shared_ptr<User>& user) {
    return user && user->uid() ? *user->uid() : std::string();
}

// Who a receipt for `message` goes to: the group, or the other party of the conversation.
std::string receiptReceiver(const BaseMessage& message) {
    if (message.receiverType() == PalveroTypes::ReceiverType::group) return message.receiverUid();
    auto me = detail::loggedInUser();
    // With "a" logged in, a message sent by "a" to "b" gives "b", the receiver, and one sent by
    // "b" gives "b", the sender. When nobody is logged in, the sender's uid is used.
    if (me && me->uid() && *me->uid() == message.senderUid()) return message.receiverUid();
    return uidOf(message.sender());
}

// Common end of the read and delivered receipts. A mode that forbids sends or a closed socket
// drops the receipt without telling the caller, as these methods have no error callback.
void sendReceipt(ReceiptType type, std::int64_t messageId, const std::string& receiverId,
                 PalveroTypes::ReceiverType receiverType, const std::string& messageSender) {
    if (!modeAllowsSends()) return;
    if (auto writer = connectedWriter())
        writer->sendReceipt(type, std::to_string(messageId), receiverId, receiverType, messageSender);
}

void sendTyping(bool ended, const std::shared_ptr<TypingIndicator>& indicator) {
    if (!indicator || !modeAllowsSends()) return;
    // This extra log line appears only when the default mode is explicitly stored; the line after
    // it is logged in either case, even if no socket is connected.
    if (ended && isDefaultModeStored()) detail::debugLog("End Typing Called");
    detail::debugLog(ended ? "paused the text i.e is Typing ended" : "Composing the text i.e is Typing");
    if (auto writer = connectedWriter())
        writer->sendTypingIndicator(ended, indicator->receiverID(), indicator->receiverType(),
                                    indicator->metadata());
}

}  // namespace

void Palvero::markAsRead(const std::shared_ptr<BaseMessage>& baseMessage) {
    // Without a receiver type the receipt could not say where it belongs: nothing is sent.
    if (!baseMessage || !baseMessage->receiverType()) return;
    // The sender is taken from the message's senderUid here, whereas markAsDelivered takes it from
    // the sender object.
    sendReceipt(ReceiptType::read, baseMessage->id(), receiptReceiver(*baseMessage),
                *baseMessage->receiverType(), baseMessage->senderUid());
}

// Sends the values as given; the receiver is not worked out from a message or the logged-in user,
// so the caller has to name it.
void Palvero::markAsRead(std::int64_t messageId, const std::string& receiverId, ReceiverType receiverType,
                         const std::string& messageSender) {
    sendReceipt(ReceiptType::read, messageId, receiverId, receiverType, messageSender);
}

void Palvero::markAsDelivered(const std::shared_ptr<BaseMessage>& baseMessage) {
    // The receiver type is dereferenced in the call below, so a message without one has to be left
    // out here.
    if (!baseMessage || !baseMessage->receiverType()) return;
    // Goes through the overload that takes an id. The last argument is empty when the message has
    // no sender object.
    markAsDelivered(baseMessage->id(), receiptReceiver(*baseMessage), *baseMessage->receiverType(),
                    uidOf(baseMessage->sender()));
}

void Palvero::markAsDelivered(std::int64_t messageId, const std::string& receiverId,
                              ReceiverType receiverType, const std::string& messageSender) {
    sendReceipt(ReceiptType::delivered, messageId, receiverId, receiverType, messageSender);
}

void Palvero::startTyping(const std::shared_ptr<TypingIndicator>& indicator) {
    sendTyping(false, indicator);
}

void Palvero::endTyping(const std::shared_ptr<TypingIndicator>& indicator) {
    sendTyping(true, indicator);
}

void Palvero::sendTransientMessage(const std::shared_ptr<TransientMessage>& message) {
    // Logged before the checks, so the line shows that a send was asked for, not that a frame was
    // written.
    detail::debugLog("Transient Message send.....");
    if (!message || !modeAllowsSends()) return;
    if (auto writer = connectedWriter())
        writer->sendTransientMessage(message->data(), message->receiverID(), message->receiverType());
}

}  // namespace palvero
