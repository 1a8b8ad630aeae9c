// Reading the message record family.
#include "model/MessageRecords.hpp"

#include "model/RecordReader.hpp"

namespace palvero::detail {

// Maps the keys of the service's message object to the fields of the record structs. Each read
// function chains calls on the RecordReader, naming a key and the field it fills, and nested
// objects are passed on as records with a read function of their own, from Message down through
// DataClass and Entities to the single entities. The call used (text, integer, number, record,
// records) fixes the kind of value a key holds, so it must match the field's type. A new field
// needs both a member in the struct and a line here.
void ReceiverEntity::read(RecordReader& r, ReceiverEntity& out) {
    r.text("uid", out.uid)
        .text("link", out.link)
        .text("name", out.name)
        .text("email", out.email)
        .text("avatar", out.avatar)
        .text("status", out.status)
        .text("guid", out.guid)
        .text("type", out.type)
        .text("owner", out.owner)
        .integer("createdAt", out.createdAt);
}

// The entity has the type the user reader works with, so readCommonMessageFields can hand it to
// makeUser without decoding it again.
void Sender::read(RecordReader& r, Sender& out) {
    r.record("entity", out.entity).text("entityType", out.entityType);
}
// This entity is decoded with the keys of both kinds; the message's receiver is built separately,
// from the dictionary.
void Receiver::read(RecordReader& r, Receiver& out) {
    r.record("entity", out.entity).text("entityType", out.entityType);
}

// The ban flag is read as an integer and the joining time as text, unlike the numeric times of a
// message.
void By::ByEntity::read(RecordReader& r, ByEntity& out) {
    r.text("uid", out.uid)
        .text("link", out.link)
        .text("name", out.name)
        .text("email", out.email)
        .text("avatar", out.avatar)
        .text("status", out.status)
        .text("guid", out.guid)
        .text("scope", out.scope)
        .integer("isBanned", out.isBanned)
        .text("joinedAt", out.joinedAt);
}
void By::read(RecordReader& r, By& out) {
    r.record("entity", out.entity).text("entityType", out.entityType);
}

// The key "description" goes to groupDescription; the other keys share their names with the
// fields.
void For::ForEntity::read(RecordReader& r, ForEntity& out) {
    r.text("guid", out.guid)
        .text("name", out.name)
        .text("type", out.type)
        .text("owner", out.owner)
        .integer("createdAt", out.createdAt)
        .text("description", out.groupDescription);
}
void For::read(RecordReader& r, For& out) {
    r.record("entity", out.entity).text("entityType", out.entityType);
}

// Carries both uid and guid, so one record serves for a user as well as a group.
void On::OnEntity::read(RecordReader& r, OnEntity& out) {
    r.text("uid", out.uid)
        .text("guid", out.guid)
        .text("scope", out.scope)
        .integer("isBanned", out.isBanned)
        .text("joinedAt", out.joinedAt);
}
void On::read(RecordReader& r, On& out) {
    r.record("entity", out.entity).text("entityType", out.entityType);
}

// "for" is a C++ keyword, hence the field dataFor; the key itself must stay "for".
void Entities::read(RecordReader& r, Entities& out) {
    r.record("sender", out.sender)
        .record("receiver", out.receiver)
        .record("by", out.by)
        .record("for", out.dataFor)
        .record("on", out.on);
}

// The key "extension" fills fileExtension.
void DataClass::Attachment::read(RecordReader& r, Attachment& out) {
    r.text("name", out.name)
        .text("extension", out.fileExtension)
        .text("mimeType", out.mimeType)
        .text("url", out.url);
}
void DataClass::Scope::read(RecordReader& r, Scope& out) {
    r.text("new", out.new_).text("old", out.old);
}
void DataClass::Extras::read(RecordReader& r, Extras& out) {
    r.record("scope", out.scope);
}

// There is no "metadata" here: readCommonMessageFields takes it from the dictionary as raw JSON.
// The "muid" read here is the one it puts on the message.
void DataClass::read(RecordReader& r, DataClass& out) {
    r.text("text", out.text)
        .text("resource", out.resource)
        .record("entities", out.entities)
        .text("url", out.url)
        .text("action", out.action)
        .records("attachments", out.attachments)
        .record("extras", out.extras)
        .text("muid", out.muid);
}

// Times are read as numbers that may have fractions; makeMessageReceipts truncates when it derives
// the timestamp.
void Receipt::read(RecordReader& r, Receipt& out) {
    r.text("messageId", out.messageId)
        .record("recipient", out.recipient)
        .number("deliveredAt", out.deliveredAt)
        .number("readAt", out.readAt);
}
void ReceiptData::read(RecordReader& r, ReceiptData& out) {
    r.records("data", out.data);
}
// Holds the times alone, with no recipient, so it can update a message but not yield a receipt.
void MyReceipt::read(RecordReader& r, MyReceipt& out) {
    r.number("deliveredAt", out.deliveredAt).number("readAt", out.readAt);
}

// The ids "id" and "parentId" are read as text and turned into integers later by
// parseDecimalInt64. That way an id that is not a number does not fail the record.
void Message::read(RecordReader& r, Message& out) {
    // The key order decides which failure is reported when several keys are bad.
    r.text("id", out.id)
        .text("sender", out.sender)
        .text("receiverType", out.receiverType)
        .text("receiver", out.receiver)
        .text("category", out.category)
        .text("type", out.type)
        .record("data", out.data)
        .integer("sentAt", out.sentAt)
        .record("receipts", out.receipts)
        .number("deliveredAt", out.deliveredAt)
        .number("readAt", out.readAt)
        .record("myReceipt", out.myReceipt)
        .number("deliveredToMeAt", out.deliveredToMeAt)
        .number("readByMeAt", out.readByMeAt)
        .text("editedBy", out.editedBy)
        .number("editedAt", out.editedAt)
        .text("deletedBy", out.deletedBy)
        .number("deletedAt", out.deletedAt)
        .number("updatedAt", out.updatedAt)
        .text("muid", out.muid)
        .text("conversationId", out.conversationId)
        .text("parentId", out.parentId)
        .integer("replyCount", out.replyCount);
}

}  // namespace palvero::detail
