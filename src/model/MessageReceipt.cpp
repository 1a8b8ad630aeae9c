// The receipt entity and the receipts builder.
#include "palvero/model/MessageReceipt.hpp"

#include "model/DebugText.hpp"
#include "model/MessageReading.hpp"
#include "model/MessageRecords.hpp"
#include "model/ReceiptsBuilder.hpp"
#include "model/UserRecords.hpp"
#include "palvero/model/User.hpp"

namespace palvero {

// Holds one recipient's receipt for a message and builds such receipts from decoded records. The
// constructor copies the timestamp into the time that matches the receipt type and leaves the
// other at 0: a read receipt stamped 200 starts with readAt 200 and deliveredAt 0. The setters
// change their own field and nothing else, so type, timestamp and the two times stay consistent
// only if the caller keeps them so. makeMessageReceipts overwrites both times after construction
// and also updates the message, while applyReceiptTimes does that message update alone.
MessageReceipt::MessageReceipt(std::string messageId, std::shared_ptr<User> sender, std::string receiverId,
                               ReceiverType receiverType, ReceiptType receiptType, std::int64_t timeStamp)
    : receiverId_(std::move(receiverId)),
      receiverType_(receiverType),
      messageId_(std::move(messageId)),
      sender_(std::move(sender)),
      receiptType_(receiptType),
      timeStamp_(timeStamp),
      deliveredAt_(receiptType == ReceiptType::delivered ? static_cast<double>(timeStamp) : 0),
      readAt_(receiptType == ReceiptType::read ? static_cast<double>(timeStamp) : 0) {}

MessageReceipt::~MessageReceipt() = default;

const std::string& MessageReceipt::receiverId() const {
    return receiverId_;
}
void MessageReceipt::setReceiverId(std::string receiverId) {
    receiverId_ = std::move(receiverId);
}
MessageReceipt::ReceiverType MessageReceipt::receiverType() const {
    return receiverType_;
}
void MessageReceipt::setReceiverType(ReceiverType receiverType) {
    receiverType_ = receiverType;
}
const std::string& MessageReceipt::messageId() const {
    return messageId_;
}
void MessageReceipt::setMessageId(std::string messageId) {
    messageId_ = std::move(messageId);
}
const std::shared_ptr<User>& MessageReceipt::sender() const {
    return sender_;
}
void MessageReceipt::setSender(std::shared_ptr<User> sender) {
    sender_ = std::move(sender);
}
MessageReceipt::ReceiptType MessageReceipt::receiptType() const {
    return receiptType_;
}
// Changing the type moves no time between deliveredAt and readAt; that choice is made once, in the
// constructor.
void MessageReceipt::setReceiptType(ReceiptType receiptType) {
    receiptType_ = receiptType;
}
std::int64_t MessageReceipt::timeStamp() const {
    return timeStamp_;
}
// Leaves deliveredAt and readAt as they are, though the constructor derived one of them from the
// timestamp.
void MessageReceipt::setTimeStamp(std::int64_t timeStamp) {
    timeStamp_ = timeStamp;
}
double MessageReceipt::deliveredAt() const {
    return deliveredAt_;
}
void MessageReceipt::setDeliveredAt(double deliveredAt) {
    deliveredAt_ = deliveredAt;
}
double MessageReceipt::readAt() const {
    return readAt_;
}
void MessageReceipt::setReadAt(double readAt) {
    readAt_ = readAt;
}

std::string_view toString(MessageReceipt::ReceiptType type) {
    // Any value other than read gives "delivered".
    return type == MessageReceipt::ReceiptType::read ? "read" : "delivered";
}

// Builds a multi-line debug text. The line endings differ between fields, some with a comma and
// some without, so they are passed in for each line.
std::string MessageReceipt::stringValue() const {
    std::string s = "MessageReceipt {\n";
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending) {
        s.append("\t ").append(label).append(" : ").append(value).append(ending);
    };
    line("receiverId", receiverId(), ",\n");
    line("receiverType", toString(receiverType()), ", \n");
    line("messageId", messageId(), ", \n");
    // The sender may be null and prints as "nil"; a sender without a uid prints an empty one.
    line("sender", sender() ? "User(uid: " + sender()->uid().value_or("") + ")" : std::string("nil"), ", \n");
    line("receiptType", toString(receiptType()), ", \n");
    line("timeStamp", std::to_string(timeStamp()), " \n");
    line("deliveredAt", detail::debugDouble(deliveredAt()), " \n");
    line("readAt", detail::debugDouble(readAt()), " \n");
    s.append("}");
    return s;
}

namespace detail {

// The light counterpart of makeMessageReceipts for deferred reading. It must skip the same records
// and set the same times, or a deferred message would differ from a fully read one.
void applyReceiptTimes(BaseMessage& message, const std::vector<Receipt>& records) {
    if (records.empty() || !message.receiverType()) return;
    for (const Receipt& record : records) {
        if (!record.recipient) continue;
        // Each record with a recipient overwrites the one before, so the last one decides: with
        // read times 5 and then none, the message ends with 0.
        message.setDeliveredToMeAt(record.deliveredAt.value_or(0));
        message.setReadByMeAt(record.readAt.value_or(0));
    }
}

std::vector<std::shared_ptr<MessageReceipt>> makeMessageReceipts(BaseMessage& message,
                                                                 const std::vector<Receipt>& records) {
    std::vector<std::shared_ptr<MessageReceipt>> out;
    const auto receiverType = message.receiverType();
    // A receipt needs a receiver type, so without one the list is empty and the message's times
    // are left alone.
    if (records.empty() || !receiverType) return out;
    // Taken from the message, not from the record's own "messageId", so all receipts of one
    // message carry the same id.
    const std::string messageId = std::to_string(message.id());
    for (const Receipt& record : records) {
        if (!record.recipient) continue;
        const PersonCodable& r = *record.recipient;
        auto user =
            std::make_shared<User>(r.uid, r.name, r.avatar.value_or(""), r.link.value_or(""),
                                   r.role.value_or(""), std::map<std::string, std::string>{{"", ""}},
                                   userStatusFromServiceText(r.status), r.statusMessage.value_or(""),
                                   r.lastActiveAt.value_or(0), r.tags.value_or(std::vector<std::string>{}));
        const double deliveredAt = record.deliveredAt.value_or(0);
        const double readAt = record.readAt.value_or(0);
        // A read time of 0 counts as unread. With deliveredAt 100.7 and readAt 0 the receipt is of
        // type delivered with timestamp 100; with readAt 200.5 it is of type read with timestamp
        // 200.
        const bool read = record.readAt && *record.readAt > 0;
        auto receipt = std::make_shared<MessageReceipt>(
            messageId, std::move(user), message.receiverUid(), *receiverType,
            read ? MessageReceipt::ReceiptType::read : MessageReceipt::ReceiptType::delivered,
            truncateToInt64(read ? readAt : deliveredAt));
        // The constructor filled just one time, and from the truncated timestamp. Setting both
        // restores the fractions and the other time: 100.7 and 200.5 in the example, not 0 and
        // 200.
        receipt->setDeliveredAt(deliveredAt);
        receipt->setReadAt(readAt);
        out.push_back(std::move(receipt));
        // As in applyReceiptTimes, the last record with a recipient determines these two.
        message.setDeliveredToMeAt(deliveredAt);
        message.setReadByMeAt(readAt);
    }
    return out;
}

}  // namespace detail
}  // namespace palvero
