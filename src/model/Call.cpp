// The call message: constructor, initiation body, debug text and its key-by-key reader.
#include "palvero/model/Call.hpp"

#include <algorithm>

#include "model/DebugText.hpp"
#include "model/EnumTexts.hpp"
#include "model/MessageBody.hpp"
#include "model/MessageFactory.hpp"
#include "model/MessageReading.hpp"
#include "model/ReceiptsBuilder.hpp"
#include "model/RecordReader.hpp"
#include "palvero/model/Group.hpp"

namespace palvero {
namespace {

// Tolerant look-ups: a value only when the key is there and holds that kind.
const std::string* textAt(const Json& object, std::string_view key) {
    // The returned pointer refers to the string inside the JSON object, so it may be used only as
    // long as that object lives unchanged.
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}
// Whole numbers are accepted and widened, so 5 gives 5.0, while the text "5" gives no value.
std::optional<double> numberAt(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}
// Which kinds of JSON value count as an integer is decided by RecordReader::asInteger, not here.
std::optional<std::int64_t> integerAt(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return detail::RecordReader::asInteger(*it);
}

// Drops the error of a failed reading and hands on the value alone, so one bad entity leaves an
// empty pointer instead of failing the whole call.
std::shared_ptr<AppEntity> userOrNone(const Json& entity) {
    return User::userFromJSON(&entity).value;
}
std::shared_ptr<AppEntity> groupOrNone(const Json& entity) {
    return Group::groupFromJSON(&entity).value;
}

}  // namespace

Call::Call() = default;

// The message type follows from the call type: video gives "video" and anything else gives
// "audio". Both lookups are dereferenced unchecked, so messageTypeFromString must go on knowing
// these two texts.
Call::Call(std::string receiverId, CallType callType, ReceiverType receiverType)
    : BaseMessage(std::move(receiverId),
                  callType == CallType::video ? *detail::messageTypeFromString("video")
                                              : *detail::messageTypeFromString("audio"),
                  receiverType),
      callType_(callType) {
    // The base constructor takes no category, so it is set here.
    setMessageCategory(MessageCategory::call);
}

Call::~Call() = default;

const std::optional<std::string>& Call::sessionID() const {
    return sessionID_;
}
void Call::setSessionID(std::optional<std::string> sessionID) {
    sessionID_ = std::move(sessionID);
}
std::optional<Call::CallStatus> Call::callStatus() const {
    return callStatus_;
}
void Call::setCallStatus(std::optional<CallStatus> callStatus) {
    callStatus_ = callStatus;
}
std::optional<Call::CallType> Call::callType() const {
    return callType_;
}
// Leaves the message type as it is. The constructor and the reader set both, so a caller that
// changes one here has to change the other as well.
void Call::setCallType(std::optional<CallType> callType) {
    callType_ = callType;
}
const std::optional<std::string>& Call::action() const {
    return action_;
}
void Call::setAction(std::optional<std::string> action) {
    action_ = std::move(action);
}
const std::optional<std::string>& Call::rawData() const {
    return rawData_;
}
// The reader stores the compact text of the "data" object here.
void Call::setRawData(std::optional<std::string> rawData) {
    rawData_ = std::move(rawData);
}
double Call::initiatedAt() const {
    return initiatedAt_;
}
void Call::setInitiatedAt(double initiatedAt) {
    initiatedAt_ = initiatedAt;
}
double Call::joinedAt() const {
    return joinedAt_;
}
void Call::setJoinedAt(double joinedAt) {
    joinedAt_ = joinedAt;
}
// Taken by the reader from the entities nested inside the call's own entity. It is separate from
// sender(), which comes from the outer "by" entry, so the two can differ or be empty
// independently.
const std::shared_ptr<AppEntity>& Call::callInitiator() const {
    return callInitiator_;
}
void Call::setCallInitiator(std::shared_ptr<AppEntity> callInitiator) {
    callInitiator_ = std::move(callInitiator);
}
const std::shared_ptr<AppEntity>& Call::callReceiver() const {
    return callReceiver_;
}
void Call::setCallReceiver(std::shared_ptr<AppEntity> callReceiver) {
    callReceiver_ = std::move(callReceiver);
}

// The receiver uid and the muid are written even when empty; the other keys appear only when they
// have a value. For example, Call("u1", CallType::audio, ReceiverType::user) with no status or
// metadata set gives receiver, receiverType, type and muid.
Json Call::requestBody() const {
    Json body = Json::object();
    body["receiver"] = receiverUid();
    if (auto v = receiverType()) body["receiverType"] = toString(*v);
    if (auto v = messageType()) body["type"] = toString(*v);
    if (auto v = callStatus()) body["status"] = toString(*v);
    if (metaData()) body["metadata"] = *metaData();
    body["muid"] = muid();
    return body;
}

// Lists the fields in a fixed order with a tab before each label. The line endings differ from
// label to label and are part of the text.
std::string Call::stringValue() const {
    using namespace detail;
    std::string s = " Call { \n ";
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending = "\n") {
        s.append("\t ").append(label).append(" = ").append(value).append(ending);
    };
    line("id", std::to_string(id()), " ,\n");
    line("sessionID", debugOptional(sessionID()), ", \n");
    line("senderUid", senderUid(), " ,\n");
    line("receiverUid", receiverUid());
    line("messageType", textOrEmpty(messageType()));
    line("receiverType", textOrEmpty(receiverType()));
    line("sentAt", std::to_string(sentAt()));
    line("rawData", rawData().value_or(""));
    line("messageCategory", textOrEmpty(messageCategory()));
    line("metadata", debugDictionary(metaData()));
    // Appends its own lines straight to s, so its place in this sequence decides where the times
    // appear.
    appendDebugTimes(s, *this);
    line("receipts", debugReceipts(receipts()));
    line("parentMessageId", std::to_string(parentMessageId()), " \n");
    line("replyCount", std::to_string(replyCount()), " \n");
    s.append("}");
    return s;
}

// The public entry keeps a copy of the whole dictionary as the raw message; callers of
// readCallMessage can turn that off.
Result<std::shared_ptr<BaseMessage>> Call::callMessageFromJSON(const Json* dictionary) {
    return detail::readCallMessage(dictionary, true);
}

// Fills a call key by key and skips keys of the wrong kind, so most bad values leave a field
// unset. Only a value that is not an object, or an id that comes out as 0, makes it fail.
Result<std::shared_ptr<BaseMessage>> detail::readCallMessage(const Json* dictionary, bool keepRawMessage) {
    using R = Result<std::shared_ptr<BaseMessage>>;
    using ReceiverType = Call::ReceiverType;
    using CallType = Call::CallType;
    using detail::objectMember;
    auto call = std::make_shared<Call>();
    // No dictionary is not an error: the caller gets a blank call.
    if (!dictionary) return R::success(std::move(call));
    // Stores a copy of the whole JSON value, which is why the caller can choose to go without it.
    if (keepRawMessage) call->setRawMessage(*dictionary);
    const Json& d = *dictionary;
    if (!d.is_object()) return R::failure("ERROR_INVALID_MESSAGE_ID", "Found invalid message id");

    // The id has to be text. "42" gives 42, while a missing id or the number 42 falls back to "0"
    // and is refused below.
    const std::string* idText = textAt(d, "id");
    if (auto id = detail::parseDecimalInt64(idText ? *idText : "0")) {
        call->setId(*id);
        if (*id == 0) return R::failure("ERROR_INVALID_MESSAGE_ID", "Found invalid message id");
    }

    // Any other text leaves the receiver type as it was.
    if (const std::string* t = textAt(d, "receiverType")) {
        if (*t == "user") call->setReceiverType(ReceiverType::user);
        if (*t == "group") call->setReceiverType(ReceiverType::group);
    }
    // One text feeds two fields. "audio" and "video" also set the call type; any other text can
    // set the message type only.
    if (const std::string* t = textAt(d, "type")) {
        if (auto type = detail::messageTypeFromString(*t)) call->setMessageType(*type);
        if (*t == "audio") call->setCallType(CallType::audio);
        if (*t == "video") call->setCallType(CallType::video);
    }
    if (const std::string* t = textAt(d, "category")) {
        if (auto category = detail::messageCategoryFromString(*t)) call->setMessageCategory(*category);
    }
    if (auto v = integerAt(d, "sentAt")) call->setSentAt(*v);
    // At this level "sender" and "receiver" are uid texts; the matching objects come from the
    // entities inside "data".
    if (const std::string* t = textAt(d, "sender")) call->setSenderUid(*t);
    if (const std::string* t = textAt(d, "receiver")) call->setReceiverUid(*t);
    if (auto v = numberAt(d, "readAt")) call->setReadAt(*v);
    if (auto v = numberAt(d, "deliveredAt")) call->setDeliveredAt(*v);
    if (auto v = numberAt(d, "readByMeAt")) call->setReadByMeAt(*v);
    if (auto v = numberAt(d, "deliveredToMeAt")) call->setDeliveredToMeAt(*v);
    if (const std::string* t = textAt(d, "editedBy")) call->setEditedBy(*t);
    if (auto v = numberAt(d, "editedAt")) call->setEditedAt(*v);
    if (auto v = numberAt(d, "deletedAt")) call->setDeletedAt(*v);
    if (auto v = numberAt(d, "updatedAt")) call->setUpdatedAt(*v);
    if (const std::string* t = textAt(d, "deletedBy")) call->setDeletedBy(*t);
    if (const std::string* t = textAt(d, "conversationId")) call->setConversationId(*t);
    // Text that is not a number gives parent id 0, while a missing key leaves the field untouched.
    if (const std::string* t = textAt(d, "parentId")) {
        call->setParentMessageId(detail::parseDecimalInt64(*t).value_or(0));
    }
    if (auto v = integerAt(d, "replyCount")) call->setReplyCount(*v);

    // Without a "data" object, or one that cannot be serialised, the call keeps its top-level fields only.
    const Json* data = objectMember(&d, "data");
    // This return also comes before the receipts, so neither "receipts" nor "myReceipt" is read
    // without "data".
    if (!data) return R::success(std::move(call));
    std::optional<std::string> rawData = detail::compactJsonText(*data);
    if (!rawData) return R::success(std::move(call));
    call->setRawData(std::move(rawData));

    // Three entries matter here: "on" holds the call itself, "for" the receiver and "by" the
    // sender.
    if (const Json* entities = objectMember(data, "entities")) {
        // The inner result goes straight into the outer look-up, so this relies on objectMember
        // accepting a null object when "on" is missing.
        if (const Json* c = objectMember(objectMember(entities, "on"), "entity")) {
            if (const std::string* t = textAt(*c, "sessionid")) call->setSessionID(*t);
            if (const std::string* t = textAt(*c, "status")) {
                if (auto status = detail::callStatusFromString(*t)) call->setCallStatus(*status);
            }
            // The call entity carries a "data" object of its own; metadata, resource, initiator
            // and call receiver come from this inner one, not from the outer one.
            if (const Json* inner = objectMember(c, "data")) {
                if (const Json* metadata = objectMember(inner, "metadata")) call->setMetaData(*metadata);
                if (const std::string* t = textAt(*inner, "resource")) call->setResource(*t);
                if (const Json* innerEntities = objectMember(inner, "entities")) {
                    if (const Json* sender = objectMember(objectMember(innerEntities, "sender"), "entity")) {
                        call->setCallInitiator(userOrNone(*sender));
                    }
                    if (const Json* receiver = objectMember(innerEntities, "receiver")) {
                        const std::string* kind = textAt(*receiver, "entityType");
                        const Json* entity = objectMember(receiver, "entity");
                        // Here the kind must be exactly "user" or "group"; with any other text the
                        // call receiver stays unset.
                        if (kind && entity && *kind == "user") call->setCallReceiver(userOrNone(*entity));
                        if (kind && entity && *kind == "group") call->setCallReceiver(groupOrNone(*entity));
                    }
                }
            }
            if (auto v = numberAt(*c, "initiatedAt")) call->setInitiatedAt(*v);
            if (auto v = numberAt(*c, "joinedAt")) call->setJoinedAt(*v);
        }
        if (const Json* forWrapper = objectMember(entities, "for")) {
            const std::string* kind = textAt(*forWrapper, "entityType");
            if (const Json* entity = objectMember(forWrapper, "entity"); kind && entity) {
                // Unlike the call receiver above, every kind other than "user" is read as a group.
                call->setReceiver(*kind == "user" ? userOrNone(*entity) : groupOrNone(*entity));
            }
        }
        if (const Json* by = objectMember(objectMember(entities, "by"), "entity")) {
            // If the user cannot be read, the sender becomes empty and the rest of the call is
            // kept.
            call->setSender(User::userFromJSON(by).value);
        }
    }

    // Receipts when "receipts"."data" is a list of objects; an element that is no receipt record is skipped.
    const Json* receipts = objectMember(&d, "receipts");
    // Without receipts, d.end() merely gives the variable a value. The test below checks receipts
    // first, so this iterator is never compared with the end of another object.
    auto list = receipts ? receipts->find("data") : d.end();
    // An empty list passes, since all_of is true for no elements; the receipts are then built from
    // no records and "myReceipt" is ignored. A single element that is not an object rejects the
    // list, and "myReceipt" is tried instead.
    const bool haveList =
        receipts && list != receipts->end() && list->is_array() &&
        std::all_of(list->begin(), list->end(), [](const Json& e) { return e.is_object(); });
    if (haveList) {
        std::vector<detail::Receipt> records;
        records.reserve(list->size());
        for (const Json& element : *list) {
            if (auto record = detail::RecordReader::read<detail::Receipt>(element))
                records.push_back(std::move(*record));
        }
        // The call is passed in with its top-level fields and entities already filled, so this
        // step belongs after them.
        call->setReceipts(detail::makeMessageReceipts(*call, records));
    } else if (const Json* myReceipt = objectMember(&d, "myReceipt")) {
        // A time missing from "myReceipt" is written as 0, replacing a value from the top level.
        // With a top-level readByMeAt of 7 and no "readAt" here, readByMeAt ends as 0.
        call->setDeliveredToMeAt(numberAt(*myReceipt, "deliveredAt").value_or(0));
        call->setReadByMeAt(numberAt(*myReceipt, "readAt").value_or(0));
    }
    return R::success(std::move(call));
}

// An empty optional becomes a null pointer and so gives a blank call, not a failure.
Result<std::shared_ptr<BaseMessage>> Call::callMessageFromJSON(const std::optional<Json>& dictionary) {
    return callMessageFromJSON(dictionary ? &*dictionary : nullptr);
}

}  // namespace palvero
