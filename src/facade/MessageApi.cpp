// The facade's message family: sends, edit, delete, receipts, the message reader and the
// conversation of a message.
#include "config/SDKUserDefaults.hpp"
#include "config/SessionGate.hpp"
#include "facade/MessageRequests.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "model/JsonHelpers.hpp"
#include "model/JsonText.hpp"
#include "model/MessageFactory.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/Conversation.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/MessageReceipt.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/User.hpp"

namespace palvero {

namespace {

using detail::orNoop;

// Shared by edit, deleteMessageId and getMessageReceipts: each answers an id below 1 with it
// before a request is made.
PalveroException invalidMessageId() {
    return PalveroException("ERROR_INVALID_MESSAGEID",
                            "The message ID provided is invalid. Please provide a valid Message ID.");
}

PalveroException invalidMessageType() {
    return PalveroException("ERROR_INVALID_MESSAGE_TYPE",
                            "Message Type entered is invalid. Please enter a valid messageType");
}

// Serves two cases: an edit or delete reply that gives neither a message nor an error of its own,
// and a send whose reply is a message of another class than the one sent.
PalveroException noMessageInReply() {
    return PalveroException("ERROR_JSON_EXCEPTION", "The reply holds no message the library can read.");
}

// What a reply's "data" object turns into: the message, or the error (possibly none).
struct ReplyMessage {
    // Null is the one sign of failure. The error can be empty even then, so callers test the
    // message first and treat the error as optional.
    std::shared_ptr<BaseMessage> message;
    std::optional<PalveroException> error;
};

ReplyMessage readReplyMessage(const std::optional<std::string>& data,
                              const std::optional<PalveroException>& error) {
    // Without data there is nothing to parse; the request's own error is passed on as it is, empty
    // or not.
    if (!data) return {nullptr, error};
    const detail::JsonText text(*data);
    auto reply = detail::parseResponseData(text);
    // Data that parses to something other than an object also ends here, with whatever error the
    // parse gave. Past this line the value may be dereferenced.
    if (!reply.value || !reply.value->is_object()) return {nullptr, reply.error};
    // The message keeps its own text as its raw message rather than the parsed tree.
    auto message = [&] {
        if (auto messageText = text.memberText("data"))
            return detail::messageFromParsedJSON(*reply.value, *messageText);
        // Reached when the text has no "data" member of its own to hand over. The tree can be
        // moved because the reply is not read again after this.
        return detail::messageFromParsedJSON(std::move(*reply.value));
    }();
    return {message.value, message.error};
}

// The stored id follows a send as it follows a message received. The start point of the polls does
// not: a message of another that reached the service before this one was answered has a lower id,
// and a poll that started after this one would pass it over. Nothing is stored once the session the
// send was made in has ended (a logout, also one made inside `onSuccess`).
void rememberLatestMessageId(std::int64_t id, const detail::SessionTicket& session) {
    if (!session.holds()) return;
    detail::SDKUserDefaults defaults;
    session.whileHolds([&] { defaults.setLatestMessageId(id); });
}

// The common part of the three sends: the receiver check, the trimmed ids, the endpoint by thread.
template <class M>
void send(const std::shared_ptr<M>& message, std::function<void(const std::shared_ptr<M>&)> onSuccess,
          Palvero::OptionalErrorCallback onError) {
    if (message->receiverUid().empty()) {
        onError(PalveroException("ERROR_BLANK_UID", "UID cannot be blank.Please provide a valid UID"));
        return;
    }
    message->setReceiverUid(detail::trimmed(message->receiverUid()));
    message->setSenderUid(detail::trimmed(message->senderUid()));
    message->setMuid(detail::trimmed(message->muid()));

    auto completion = [onSuccess, onError, session = detail::SessionTicket::current()](
                          std::optional<std::string> data, std::optional<PalveroException> error) {
        auto reply = readReplyMessage(data, error);
        if (!reply.message) {
            onError(reply.error);
            return;
        }
        auto sent = std::dynamic_pointer_cast<M>(reply.message);
        if (!sent) {
            // The service answered with a message of another kind than the one sent.
            onError(noMessageInReply());
            return;
        }
        // The service sent it, whatever became of the session since: the caller hears so.
        onSuccess(sent);
        rememberLatestMessageId(sent->id(), session);
    };
    if (message->parentMessageId() == 0)
        detail::sendMessageRequest(message, std::move(completion));
    else
        detail::sendThreadMessageRequest(message, std::move(completion));
}

// An empty optional compares unequal to each of the four types, so a message without a type is
// refused as well.
bool isMediaType(std::optional<PalveroTypes::MessageType> type) {
    using T = PalveroTypes::MessageType;
    return type == T::image || type == T::video || type == T::audio || type == T::file;
}

// Differs from the completion in send in three ways: it accepts a message of any class, it leaves
// the latest message id alone, and it has to produce a definite error, because ErrorCallback takes
// no optional. That is why noMessageInReply fills in when the reply brought no error.
detail::RestCompletion editOrDeleteCompletion(Palvero::MessageCallback onSuccess,
                                              Palvero::ErrorCallback onError) {
    return [onSuccess = std::move(onSuccess), onError = std::move(onError)](
               std::optional<std::string> data, std::optional<PalveroException> error) {
        auto reply = readReplyMessage(data, error);
        if (reply.message)
            onSuccess(reply.message);
        else
            onError(reply.error.value_or(noMessageInReply()));
    };
}

}  // namespace

void Palvero::sendTextMessage(const std::shared_ptr<TextMessage>& message,
                              const TextMessageCallback& onSuccessIn,
                              const OptionalErrorCallback& onErrorIn) {
    // Works on copies of the callbacks, since the parameters are references to the caller's
    // objects and the reply can arrive after this call has returned.
    auto onSuccess = orNoop(TextMessageCallback(onSuccessIn));
    auto onError = orNoop(OptionalErrorCallback(onErrorIn));
    // The null test has to stand first, as the right side dereferences the message. A null message
    // and an empty text report the same error.
    if (!message || message->text().empty()) {
        onError(PalveroException("MESSAGE_TEXT_EMPTY", "Message text cannot be empty."));
        return;
    }
    if (message->messageType() != MessageType::text) {
        onError(invalidMessageType());
        return;
    }
    send(message, std::move(onSuccess), std::move(onError));
}

void Palvero::sendMediaMessage(const std::shared_ptr<MediaMessage>& message,
                               const MediaMessageCallback& onSuccessIn,
                               const OptionalErrorCallback& onErrorIn) {
    auto onSuccess = orNoop(MediaMessageCallback(onSuccessIn));
    auto onError = orNoop(OptionalErrorCallback(onErrorIn));
    // Each test protects the next: the message before its url is read, then the optional url
    // before its content is looked at.
    if (!message || !message->url() || message->url()->empty()) {
        onError(PalveroException("ERROR_FILE_URL_EMPTY", "Media Message URL is set as nil or blank."));
        return;
    }
    if (!isMediaType(message->messageType())) {
        onError(invalidMessageType());
        return;
    }
    send(message, std::move(onSuccess), std::move(onError));
}

void Palvero::sendCustomMessage(const std::shared_ptr<CustomMessage>& message,
                                const CustomMessageCallback& onSuccessIn,
                                const OptionalErrorCallback& onErrorIn) {
    auto onSuccess = orNoop(CustomMessageCallback(onSuccessIn));
    auto onError = orNoop(OptionalErrorCallback(onErrorIn));
    // Points at the data inside the message instead of copying it, and stays null for a null
    // message, so the single condition below covers both cases.
    const auto* data = message ? &message->customData() : nullptr;
    // Refuses a missing value, a value that is not an object, such as [1, 2], and the empty object
    // {}. Unlike the text and media sends, no message type is checked here.
    if (!data || !*data || !(*data)->is_object() || (*data)->empty()) {
        onError(PalveroException("CUSTOM_DATA_EMPTY", "Custom Data cannot be empty."));
        return;
    }
    send(message, std::move(onSuccess), std::move(onError));
}

void Palvero::edit(const std::shared_ptr<BaseMessage>& message, const MessageCallback& onSuccess,
                   const ErrorCallback& onErrorIn) {
    auto onError = orNoop(ErrorCallback(onErrorIn));
    // Ids start at 1 here, so a message whose id is 0 or negative cannot be edited and no request
    // is made for it.
    if (!message || message->id() < 1) {
        onError(invalidMessageId());
        return;
    }
    detail::editMessageRequest(message, editOrDeleteCompletion(orNoop(MessageCallback(onSuccess)), onError));
}

void Palvero::deleteMessageId(std::int64_t messageId, const MessageCallback& onSuccess,
                              const ErrorCallback& onErrorIn) {
    auto onError = orNoop(ErrorCallback(onErrorIn));
    if (messageId < 1) {
        onError(invalidMessageId());
        return;
    }
    detail::deleteMessageRequest(messageId,
                                 editOrDeleteCompletion(orNoop(MessageCallback(onSuccess)), onError));
}

void Palvero::getMessageReceipts(std::int64_t messageId, const ReceiptsCallback& onSuccessIn,
                                 const OptionalErrorCallback& onErrorIn) {
    auto onSuccess = orNoop(ReceiptsCallback(onSuccessIn));
    auto onError = orNoop(OptionalErrorCallback(onErrorIn));
    if (messageId < 1) {
        onError(invalidMessageId());
        return;
    }
    // There is no separate receipts request: the whole message is fetched and its receipts are
    // taken from it. A failure passes the error on as it came, possibly empty.
    detail::getMessageRequest(messageId, [onSuccess, onError](std::optional<std::string> data,
                                                              std::optional<PalveroException> error) {
        auto reply = readReplyMessage(data, error);
        if (reply.message)
            onSuccess(reply.message->receipts());
        else
            onError(reply.error);
    });
}

Result<std::shared_ptr<BaseMessage>> Palvero::processMessage(const Json& message) {
    return BaseMessage::baseMessageFromJSON(message);
}

// Despite the callbacks nothing is asynchronous here: one of the two has run by the time this
// returns. A parse that fails without an error of its own gets the general one, because
// ErrorCallback needs a value.
void Palvero::processMessage(const Json& message, const MessageCallback& onSuccess,
                             const ErrorCallback& onError) {
    auto result = BaseMessage::baseMessageFromJSON(message);
    if (result.value)
        orNoop(MessageCallback(onSuccess))(result.value);
    else
        orNoop(ErrorCallback(onError))(result.error.value_or(PalveroException(
            "ERROR_JSON_EXCEPTION", "The dictionary holds no message the library can read.")));
}

// Never returns null. A null message gives a conversation with none of its fields set.
std::shared_ptr<Conversation> Palvero::getConversationFromMessage(
    const std::shared_ptr<BaseMessage>& message) {
    auto conversation = std::make_shared<Conversation>();
    if (!message) return conversation;
    if (message->receiverType() == ReceiverType::group) {
        conversation->setConversationWith(message->receiver());
        conversation->setConversationType(ConversationType::group);
    } else {
        // For a user conversation the partner is whoever is not logged in. With "a" logged in, a
        // message from "a" to "b" gives the receiver "b", and one from "b" to "a" gives the sender
        // "b".
        auto me = detail::loggedInUser();
        std::optional<std::string> myUid = me ? me->uid() : std::nullopt;
        std::optional<std::string> senderUid = message->sender() ? message->sender()->uid() : std::nullopt;
        // Two empty optionals compare equal, so with nobody logged in and no sender on the message
        // the receiver is chosen.
        if (myUid == senderUid)
            conversation->setConversationWith(message->receiver());
        else
            conversation->setConversationWith(message->sender());
        // This branch also handles messages without a receiver type; for those the conversation
        // type is left as it was created.
        if (message->receiverType()) conversation->setConversationType(ConversationType::user);
    }
    conversation->setConversationId(message->conversationId());
    conversation->setLastMessage(message);
    conversation->setUpdatedAt(message->updatedAt());
    return conversation;
}

// Reads the stored id, not the one held by the polling; 0 means that none is stored.
std::int64_t Palvero::getLastDeliveredMessageId() {
    return detail::SDKUserDefaults().getLatestMessageId().value_or(0);
}

}  // namespace palvero
