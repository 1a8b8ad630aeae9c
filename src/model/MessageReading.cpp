// The common message reading.
#include "model/MessageReading.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "model/EnumTexts.hpp"
#include "model/GroupRecords.hpp"
#include "model/JsonHelpers.hpp"
#include "model/ReceiptsBuilder.hpp"
#include "model/RecordReader.hpp"
#include "palvero/model/Group.hpp"

namespace palvero::detail {

// Turns a service message object into the fields that the record-based message classes share.
// readCommonMessageFields first decodes the whole dictionary into a Message record, so an
// ill-formed record is refused before the message is touched; it then copies the plain fields,
// builds the sender and receiver entities and metadata from views of the same dictionary, and
// handles receipts last. That order matters: the receiver entity and the receipts depend on the
// receiver type, and the receipts also on the id and receiver uid, set earlier on the message. The
// number helpers reject or clamp input that does not fit 64 bits.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text) noexcept {
    // std::from_chars accepts a minus but no plus, so one leading plus is cut off here. The test
    // after it refuses "+" alone and "+-5", which would otherwise be read as -5; "++5" fails in
    // from_chars itself.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // The whole text must be consumed: "12a" stops at the "a" and gives nullopt, and a number
    // beyond 64 bits fails through ec.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

std::int64_t truncateToInt64(double value) noexcept {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63, exact as a double
    // NaN compares false with both limits, so it must be caught before the cast, which is
    // undefined for values that do not fit.
    if (std::isnan(value)) return 0;
    // The test includes 2^63 itself because the largest int64 is 2^63 - 1. The lower test excludes
    // -2^63, which does fit. The infinities are caught by these two lines as well.
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);  // in range: the cast cuts toward zero
}

const Json* objectMember(const Json* object, std::string_view key) noexcept {
    // A null object passes through as null, so lookups can be chained without a check at each
    // level.
    if (!object || !object->is_object()) return nullptr;
    auto it = object->find(key);
    if (it == object->end() || !it->is_object()) return nullptr;
    return &*it;
}

std::optional<PalveroException> readCommonMessageFields(JsonView dictionary, BaseMessage& message,
                                                        Message& record, const CommonReading& reading) {
    std::string failure;
    std::optional<Message> read = RecordReader::read<Message>(dictionary, &failure);
    if (!read) return exceptionFromError(failure);
    record = std::move(*read);

    // An id that is not a decimal integer is kept as 0 without an error; an absent or zero one is refused.
    if (auto id = parseDecimalInt64(record.id.value_or("0"))) {
        message.setId(*id);
        if (*id == 0) return PalveroException("ERROR_INVALID_MESSAGE_ID", "Found invalid message id");
    }

    message.setSenderUid(record.sender.value_or(""));
    message.setReceiverUid(record.receiver.value_or(""));
    message.setResource(record.data.resource.value_or(""));
    if (record.type && reading.messageType) {
        // A type text the parser does not know leaves the message's type as it was.
        if (auto type = messageTypeFromString(*record.type)) message.setMessageType(*type);
    }
    if (record.receiverType) {
        // Any other text sets no receiver type; then the receiver entity is skipped and no
        // receipts are built.
        if (*record.receiverType == "user") message.setReceiverType(PalveroTypes::ReceiverType::user);
        if (*record.receiverType == "group") message.setReceiverType(PalveroTypes::ReceiverType::group);
    }
    message.setSentAt(record.sentAt.value_or(0));
    message.setReadAt(record.readAt.value_or(0));
    message.setDeliveredAt(record.deliveredAt.value_or(0));
    message.setDeliveredToMeAt(record.deliveredToMeAt.value_or(0));
    message.setReadByMeAt(record.readByMeAt.value_or(0));
    message.setDeletedAt(record.deletedAt.value_or(0));
    message.setEditedAt(record.editedAt.value_or(0));
    message.setUpdatedAt(record.updatedAt.value_or(0));
    message.setDeletedBy(record.deletedBy.value_or(""));
    message.setEditedBy(record.editedBy.value_or(""));
    // The muid comes from "data", not from the record's top-level "muid", which is not used here.
    if (reading.muid) message.setMuid(record.data.muid.value_or(""));
    message.setConversationId(record.conversationId.value_or(""));
    // Unlike the message id, a parent id that is absent, zero or not a number simply becomes 0.
    message.setParentMessageId(parseDecimalInt64(record.parentId.value_or("0")).value_or(0));
    message.setReplyCount(record.replyCount.value_or(0));
    if (record.category) {
        if (auto category = messageCategoryFromString(*record.category))
            message.setMessageCategory(*category);
    }

    // Entities and metadata come from the dictionary itself; a missing or ill-typed level is skipped.
    const bool defer = reading.reading == Reading::deferParts;
    // An absent view here skips the whole block below, so the sender's entity then stays in the
    // record.
    const JsonView data = reading.entitiesAndMetadata ? dictionary.objectMember("data") : JsonView();
    if (data.present()) {
        if (const JsonView entities = data.objectMember("entities"); entities.present()) {
            // The message record read the sender's entity already, with the user reader's own rules.
            if (const JsonView sender = entities.objectMember("sender").objectMember("entity"); sender.present()) {
                // The view found this path in the same dictionary the record was decoded from,
                // which is why entities and sender are dereferenced without a test of their own.
                auto& entity = record.data.entities->sender->entity;
                if (!entity) return exceptionFromError("Sender: entity was not read");
                if (!defer) message.setSender(makeUser(std::move(*entity), sender));
                // Emptied in both modes, so the parser of the class's own fields never sees a
                // moved-from entity in the record.
                entity.reset();
            }
            // Without a known receiver kind there is no telling a user from a group: no receiver entity.
            if (const JsonView receiver = entities.objectMember("receiver").objectMember("entity");
                receiver.present() && message.receiverType()) {
                const bool group = *message.receiverType() == PalveroTypes::ReceiverType::group;
                if (defer) {
                    // The readers' own checks, without the entity.
                    std::string failure;
                    // The record's ReceiverEntity mixes user and group keys, so the entity is
                    // decoded again here under the rules of its actual kind.
                    const bool read = group ? RecordReader::read<GGroup>(receiver, &failure).has_value()
                                            : RecordReader::read<PersonCodable>(receiver, &failure).has_value();
                    if (!read) return exceptionFromError(failure);
                } else if (group) {
                    auto group = readGroup(receiver);
                    if (!group.value) return group.error;
                    message.setReceiver(std::move(group.value));
                } else {
                    auto user = readUser(receiver);
                    if (!user.value) return user.error;
                    message.setReceiver(std::move(user.value));
                }
            }
        }
        // Metadata has no check that could fail, so deferring just leaves it out.
        if (const JsonView metadata = data.objectMember("metadata"); metadata.present() && !defer)
            message.setMetaData(metadata.toJson());
    }

    if (record.receipts) {
        // Both branches set the same delivered-to-me and read-by-me times on the message,
        // replacing those copied from the record above; deferring saves building the receipts and
        // their users.
        if (defer)
            applyReceiptTimes(message, record.receipts->data);
        else
            message.setReceipts(makeMessageReceipts(message, record.receipts->data));
    } else if (record.myReceipt) {
        // Reached when there is no "receipts" record at all. A missing time is written as 0, even
        // over a value set earlier.
        message.setDeliveredToMeAt(record.myReceipt->deliveredAt.value_or(0));
        message.setReadByMeAt(record.myReceipt->readAt.value_or(0));
    }
    return std::nullopt;
}

}  // namespace palvero::detail
