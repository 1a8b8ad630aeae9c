// The message base class: accessors and the designated constructor.
#include "palvero/model/BaseMessage.hpp"

#include <mutex>

#include "model/JsonHelpers.hpp"
#include "model/MessageFactory.hpp"
#include "model/MessageRecords.hpp"

namespace palvero {

// Holds the fields shared by messages and puts off the costly part of reading one.
// keepTextAndDeferParts stores the JSON text once, for both the raw message and the four deferred
// parts: sender, receiver, receipts and metadata. The first getter or setter of a deferred part
// reads the text again and fills all four together, while the other fields are plain values that
// never trigger a reading. Code in this class that touches a deferred part must call
// readDeferredParts first, except replaceDeferredParts, which runs inside that reading.
BaseMessage::BaseMessage() = default;

BaseMessage::BaseMessage(std::string receiverUid, MessageType messageType, ReceiverType receiverType)
    : receiverUid_(std::move(receiverUid)), messageType_(messageType), receiverType_(receiverType) {
    // A virtual setter does not reach a subclass from here; subclasses with their own type storage
    // set it in their own constructors.
}

BaseMessage::~BaseMessage() = default;

// Immutable once built, so copies of a message share it; the text is parsed once, by whichever
// thread asks first, and then let go.
class BaseMessage::RawMessage {
  public:
    // The empty call_once uses up the flag, so value() returns the given value at once and never
    // dereferences text_, which is null here.
    explicit RawMessage(std::optional<Json> value) : value_(std::move(value)) { std::call_once(built_, [] {}); }
    // Leaves the flag unused, so the first value() call does the parsing; text must not be null.
    explicit RawMessage(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

    // Threads that arrive during the first parse wait in call_once and then see the finished
    // value. The members are mutable because this filling happens behind a const interface.
    const std::optional<Json>& value() const {
        std::call_once(built_, [this] {
            value_ = detail::parseJsonText(*text_);
            // Comes after the parse, so if parsing throws, the text is still there for the next
            // caller to try again. It drops only this holder's share.
            text_.reset();
        });
        return value_;
    }

  private:
    mutable std::shared_ptr<const std::string> text_;  // shared with the deferred parts
    mutable std::once_flag built_;
    mutable std::optional<Json> value_;
};

// The owner is the message whose slot holds this; a copy of the message gets no share of it.
class BaseMessage::DeferredParts {
  public:
    DeferredParts(BaseMessage& owner, std::shared_ptr<const std::string> text)
        : owner_(&owner), text_(std::move(text)) {}

    // Runs at most one completed reading, however many getters ask. The owner must still be alive,
    // since only a plain pointer to it is kept.
    void read() {
        std::call_once(read_, [this] {
            // The text was read at once with the same reader, so it reads again; the parts of that
            // reading become the owner's.
            std::shared_ptr<BaseMessage> again = detail::messageFromTextNow(*text_);
            // A null result clears the four parts. This must not go through the public setters:
            // they call read() again and would wait on the flag that is being run here.
            owner_->replaceDeferredParts(again.get());
            text_.reset();
        });
    }

  private:
    BaseMessage* owner_;
    std::shared_ptr<const std::string> text_;
    std::once_flag read_;
};

// Settles the source's parts so that the copy can take real values, and leaves the new slot empty
// because DeferredParts can fill only its one owner. With memberwise copying, members go in
// declaration order, so the slot has to be declared ahead of the four part fields.
BaseMessage::DeferredSlot::DeferredSlot(const DeferredSlot& other) {
    if (other.parts) other.parts->read();
}

// Reads the source first, then drops this message's own pending parts, which would otherwise
// overwrite the assigned values later. On self-assignment the parts are read into the message
// before the slot is emptied, so nothing is lost.
BaseMessage::DeferredSlot& BaseMessage::DeferredSlot::operator=(const DeferredSlot& other) {
    if (other.parts) other.parts->read();
    parts.reset();
    return *this;
}

BaseMessage::DeferredSlot::~DeferredSlot() = default;

// Works on a const message because DeferredParts holds a non-const pointer to its owner. Without
// pending parts it does nothing.
void BaseMessage::readDeferredParts() const {
    if (deferred_.parts) deferred_.parts->read();
}

// Null clears the four parts; otherwise they are moved out of the given message, which is left
// without them. It takes the fields directly, so that message must have no parts of its own still
// pending.
void BaseMessage::replaceDeferredParts(BaseMessage* from) {
    if (!from) {
        sender_.reset();
        receiver_.reset();
        receipts_.reset();
        metaData_.reset();
        return;
    }
    sender_ = std::move(from->sender_);
    receiver_ = std::move(from->receiver_);
    receipts_ = std::move(from->receipts_);
    metaData_ = std::move(from->metaData_);
}

// Clears any parts already read and gives the same text to the raw message and the deferred
// reading, so it is stored once. Whichever of the two is used first, the other still holds its
// share.
void BaseMessage::keepTextAndDeferParts(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    rawMessage_ = std::make_shared<const RawMessage>(shared);
    replaceDeferredParts(nullptr);
    deferred_.parts = std::make_shared<DeferredParts>(*this, std::move(shared));
}

// Returns a reference, so the case without a raw message needs a static empty value to refer to.
const std::optional<Json>& BaseMessage::rawMessage() const {
    static const std::optional<Json> none;
    return rawMessage_ ? rawMessage_->value() : none;
}
void BaseMessage::setRawMessage(std::optional<Json> rawMessage) {
    if (rawMessage)
        rawMessage_ = std::make_shared<const RawMessage>(std::move(rawMessage));
    else
        rawMessage_.reset();
}
// Replaces only the raw message. Parts that are still pending keep their own share of the earlier
// text and are read from that.
void BaseMessage::setRawMessageText(std::string text) {
    rawMessage_ = std::make_shared<const RawMessage>(std::make_shared<const std::string>(std::move(text)));
}
std::int64_t BaseMessage::id() const {
    return id_;
}
void BaseMessage::setId(std::int64_t id) {
    id_ = id;
}
const std::string& BaseMessage::muid() const {
    return muid_;
}
void BaseMessage::setMuid(std::string muid) {
    muid_ = std::move(muid);
}
const std::string& BaseMessage::senderUid() const {
    return senderUid_;
}
void BaseMessage::setSenderUid(std::string senderUid) {
    senderUid_ = std::move(senderUid);
}
const std::string& BaseMessage::receiverUid() const {
    return receiverUid_;
}
void BaseMessage::setReceiverUid(std::string receiverUid) {
    receiverUid_ = std::move(receiverUid);
}
std::optional<BaseMessage::MessageType> BaseMessage::messageType() const {
    return messageType_;
}
// Takes a plain value, so a type can be replaced through here but not cleared.
void BaseMessage::setMessageType(MessageType messageType) {
    messageType_ = messageType;
}
std::optional<BaseMessage::ReceiverType> BaseMessage::receiverType() const {
    return receiverType_;
}
void BaseMessage::setReceiverType(ReceiverType receiverType) {
    receiverType_ = receiverType;
}
const BaseMessage::Receipts& BaseMessage::receipts() const {
    static const Receipts none;
    readDeferredParts();
    return receipts_ ? *receipts_ : none;
}
// The pending reading has to finish first; run later, it would overwrite the receipts set here.
void BaseMessage::setReceipts(std::optional<Receipts> receipts) {
    readDeferredParts();
    receipts_ = std::move(receipts);
}
double BaseMessage::deliveredToMeAt() const {
    return deliveredToMeAt_;
}
void BaseMessage::setDeliveredToMeAt(double deliveredToMeAt) {
    deliveredToMeAt_ = deliveredToMeAt;
}
double BaseMessage::readByMeAt() const {
    return readByMeAt_;
}
void BaseMessage::setReadByMeAt(double readByMeAt) {
    readByMeAt_ = readByMeAt;
}
double BaseMessage::deliveredAt() const {
    return deliveredAt_;
}
void BaseMessage::setDeliveredAt(double deliveredAt) {
    deliveredAt_ = deliveredAt;
}
double BaseMessage::readAt() const {
    return readAt_;
}
void BaseMessage::setReadAt(double readAt) {
    readAt_ = readAt;
}
std::int64_t BaseMessage::sentAt() const {
    return sentAt_;
}
void BaseMessage::setSentAt(std::int64_t sentAt) {
    sentAt_ = sentAt;
}
double BaseMessage::updatedAt() const {
    return updatedAt_;
}
void BaseMessage::setUpdatedAt(double updatedAt) {
    updatedAt_ = updatedAt;
}
const std::string& BaseMessage::status() const {
    return status_;
}
void BaseMessage::setStatus(std::string status) {
    status_ = std::move(status);
}
std::optional<BaseMessage::MessageCategory> BaseMessage::messageCategory() const {
    return messageCategory_;
}
void BaseMessage::setMessageCategory(MessageCategory messageCategory) {
    messageCategory_ = messageCategory;
}
const std::shared_ptr<User>& BaseMessage::sender() const {
    readDeferredParts();
    return sender_;
}
// Reads first even though the old sender is thrown away, because the same reading also fills
// receiver, receipts and metadata and would later replace this sender.
void BaseMessage::setSender(std::shared_ptr<User> sender) {
    readDeferredParts();
    sender_ = std::move(sender);
}
const std::shared_ptr<AppEntity>& BaseMessage::receiver() const {
    readDeferredParts();
    return receiver_;
}
void BaseMessage::setReceiver(std::shared_ptr<AppEntity> receiver) {
    readDeferredParts();
    receiver_ = std::move(receiver);
}
const std::optional<Json>& BaseMessage::metaData() const {
    readDeferredParts();
    return metaData_;
}
// Only a JSON object is kept. An array or a string clears the metadata, just as an empty optional
// does, so requestBody in Call.cpp sends an object or no metadata at all.
void BaseMessage::setMetaData(std::optional<Json> metaData) {
    readDeferredParts();
    if (metaData && !metaData->is_object()) metaData.reset();
    metaData_ = std::move(metaData);
}
double BaseMessage::editedAt() const {
    return editedAt_;
}
void BaseMessage::setEditedAt(double editedAt) {
    editedAt_ = editedAt;
}
const std::string& BaseMessage::editedBy() const {
    return editedBy_;
}
void BaseMessage::setEditedBy(std::string editedBy) {
    editedBy_ = std::move(editedBy);
}
double BaseMessage::deletedAt() const {
    return deletedAt_;
}
void BaseMessage::setDeletedAt(double deletedAt) {
    deletedAt_ = deletedAt;
}
const std::string& BaseMessage::deletedBy() const {
    return deletedBy_;
}
void BaseMessage::setDeletedBy(std::string deletedBy) {
    deletedBy_ = std::move(deletedBy);
}
const std::string& BaseMessage::conversationId() const {
    return conversationId_;
}
void BaseMessage::setConversationId(std::string conversationId) {
    conversationId_ = std::move(conversationId);
}
std::int64_t BaseMessage::parentMessageId() const {
    return parentMessageId_;
}
void BaseMessage::setParentMessageId(std::int64_t parentMessageId) {
    parentMessageId_ = parentMessageId;
}
std::int64_t BaseMessage::replyCount() const {
    return replyCount_;
}
void BaseMessage::setReplyCount(std::int64_t replyCount) {
    replyCount_ = replyCount;
}

BaseMessage::BaseMessageTypes BaseMessage::messgeTypeFromBaseMessage() const {
    return BaseMessageTypes::other;
}

}  // namespace palvero
