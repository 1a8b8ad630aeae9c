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
#include "model/GroupRecords.hpp"
#include "model/UserRecords.hpp"
#include "palvero/model/Group.hpp"

namespace palvero {
namespace {

using detail::JsonView;

// Tolerant look-ups: a value only when the key is there and holds that kind.
std::optional<std::string_view> textAt(JsonView object, std::string_view key) {
    JsonView v = object.member(key);
    if (!v.isString()) return std::nullopt;
    return v.string();
}
std::optional<double> numberAt(JsonView object, std::string_view key) {
    JsonView v = object.member(key);
    if (!v.isNumber()) return std::nullopt;
    return v.number();
}
std::optional<std::int64_t> integerAt(JsonView object, std::string_view key) {
    JsonView v = object.member(key);
    if (!v.present()) return std::nullopt;
    return detail::RecordReader::asInteger(v);
}

std::shared_ptr<AppEntity> userOrNone(JsonView entity) {
    return detail::readUser(entity).value;
}
std::shared_ptr<AppEntity> groupOrNone(JsonView entity) {
    return detail::readGroup(entity).value;
}

}  // namespace

Call::Call() = default;

Call::Call(std::string receiverId, CallType callType, ReceiverType receiverType)
    : BaseMessage(std::move(receiverId),
                  callType == CallType::video ? *detail::messageTypeFromString("video")
                                              : *detail::messageTypeFromString("audio"),
                  receiverType),
      callType_(callType) {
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
    readDeferredParts();
    return rawData_;
}
void Call::setRawData(std::optional<std::string> rawData) {
    readDeferredParts();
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
const std::shared_ptr<AppEntity>& Call::callInitiator() const {
    readDeferredParts();
    return callInitiator_;
}
void Call::setCallInitiator(std::shared_ptr<AppEntity> callInitiator) {
    readDeferredParts();
    callInitiator_ = std::move(callInitiator);
}
const std::shared_ptr<AppEntity>& Call::callReceiver() const {
    readDeferredParts();
    return callReceiver_;
}
void Call::setCallReceiver(std::shared_ptr<AppEntity> callReceiver) {
    readDeferredParts();
    callReceiver_ = std::move(callReceiver);
}

void Call::replaceDeferredParts(BaseMessage* from) {
    BaseMessage::replaceDeferredParts(from);
    auto* read = dynamic_cast<Call*>(from);
    rawData_ = read ? std::move(read->rawData_) : std::nullopt;
    callInitiator_ = read ? std::move(read->callInitiator_) : nullptr;
    callReceiver_ = read ? std::move(read->callReceiver_) : nullptr;
}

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
    appendDebugTimes(s, *this);
    line("receipts", debugReceipts(receipts()));
    line("parentMessageId", std::to_string(parentMessageId()), " \n");
    line("replyCount", std::to_string(replyCount()), " \n");
    s.append("}");
    return s;
}

Result<std::shared_ptr<BaseMessage>> Call::callMessageFromJSON(const Json* dictionary) {
    return detail::readCallMessage(detail::viewOf(dictionary), detail::Reading::keepCopy);
}

Result<std::shared_ptr<BaseMessage>> detail::readCallMessage(JsonView d, Reading mode) {
    using R = Result<std::shared_ptr<BaseMessage>>;
    using ReceiverType = Call::ReceiverType;
    using CallType = Call::CallType;
    auto call = std::make_shared<Call>();
    if (!d.present()) return R::success(std::move(call));
    if (mode == Reading::keepCopy) call->setRawMessage(d.toJson());
    // The entities, metadata, receipts and data text are read tolerantly: they give no error, so a
    // call deferring them need not look at them now.
    const bool defer = mode == Reading::deferParts;
    if (!d.isObject()) return R::failure("ERROR_INVALID_MESSAGE_ID", "Found invalid message id");

    if (auto id = detail::parseDecimalInt64(textAt(d, "id").value_or("0"))) {
        call->setId(*id);
        if (*id == 0) return R::failure("ERROR_INVALID_MESSAGE_ID", "Found invalid message id");
    }

    auto text = [](std::optional<std::string_view> t) { return std::string(*t); };
    if (auto t = textAt(d, "receiverType")) {
        if (*t == "user") call->setReceiverType(ReceiverType::user);
        if (*t == "group") call->setReceiverType(ReceiverType::group);
    }
    if (auto t = textAt(d, "type")) {
        if (auto type = detail::messageTypeFromString(*t)) call->setMessageType(*type);
        if (*t == "audio") call->setCallType(CallType::audio);
        if (*t == "video") call->setCallType(CallType::video);
    }
    if (auto t = textAt(d, "category")) {
        if (auto category = detail::messageCategoryFromString(*t)) call->setMessageCategory(*category);
    }
    if (auto v = integerAt(d, "sentAt")) call->setSentAt(*v);
    if (auto t = textAt(d, "sender")) call->setSenderUid(text(t));
    if (auto t = textAt(d, "receiver")) call->setReceiverUid(text(t));
    if (auto v = numberAt(d, "readAt")) call->setReadAt(*v);
    if (auto v = numberAt(d, "deliveredAt")) call->setDeliveredAt(*v);
    if (auto v = numberAt(d, "readByMeAt")) call->setReadByMeAt(*v);
    if (auto v = numberAt(d, "deliveredToMeAt")) call->setDeliveredToMeAt(*v);
    if (auto t = textAt(d, "editedBy")) call->setEditedBy(text(t));
    if (auto v = numberAt(d, "editedAt")) call->setEditedAt(*v);
    if (auto v = numberAt(d, "deletedAt")) call->setDeletedAt(*v);
    if (auto v = numberAt(d, "updatedAt")) call->setUpdatedAt(*v);
    if (auto t = textAt(d, "deletedBy")) call->setDeletedBy(text(t));
    if (auto t = textAt(d, "conversationId")) call->setConversationId(text(t));
    if (auto t = textAt(d, "parentId")) call->setParentMessageId(detail::parseDecimalInt64(*t).value_or(0));
    if (auto v = integerAt(d, "replyCount")) call->setReplyCount(*v);

    // Without a "data" object, or one that cannot be serialised, the call keeps its top-level fields only.
    const JsonView data = d.objectMember("data");
    if (!data.present()) return R::success(std::move(call));
    // A text's values always print (they are valid UTF-8), so a call read from text goes on.
    if (!defer) {
        std::optional<std::string> rawData = detail::compactJsonText(data);
        if (!rawData) return R::success(std::move(call));
        call->setRawData(std::move(rawData));
    }

    if (const JsonView entities = data.objectMember("entities"); entities.present()) {
        if (const JsonView c = entities.objectMember("on").objectMember("entity"); c.present()) {
            if (auto t = textAt(c, "sessionid")) call->setSessionID(text(t));
            if (auto t = textAt(c, "status")) {
                if (auto status = detail::callStatusFromString(*t)) call->setCallStatus(*status);
            }
            if (const JsonView inner = c.objectMember("data"); inner.present()) {
                if (const JsonView metadata = inner.objectMember("metadata"); metadata.present() && !defer)
                    call->setMetaData(metadata.toJson());
                if (auto t = textAt(inner, "resource")) call->setResource(text(t));
                if (const JsonView innerEntities = inner.objectMember("entities"); innerEntities.present() && !defer) {
                    if (const JsonView sender = innerEntities.objectMember("sender").objectMember("entity");
                        sender.present()) {
                        call->setCallInitiator(userOrNone(sender));
                    }
                    if (const JsonView receiver = innerEntities.objectMember("receiver"); receiver.present()) {
                        const auto kind = textAt(receiver, "entityType");
                        const JsonView entity = receiver.objectMember("entity");
                        if (kind && entity.present() && *kind == "user") call->setCallReceiver(userOrNone(entity));
                        if (kind && entity.present() && *kind == "group") call->setCallReceiver(groupOrNone(entity));
                    }
                }
            }
            if (auto v = numberAt(c, "initiatedAt")) call->setInitiatedAt(*v);
            if (auto v = numberAt(c, "joinedAt")) call->setJoinedAt(*v);
        }
        if (const JsonView forWrapper = entities.objectMember("for"); forWrapper.present() && !defer) {
            const auto kind = textAt(forWrapper, "entityType");
            if (const JsonView entity = forWrapper.objectMember("entity"); kind && entity.present()) {
                call->setReceiver(*kind == "user" ? userOrNone(entity) : groupOrNone(entity));
            }
        }
        if (const JsonView by = entities.objectMember("by").objectMember("entity"); by.present() && !defer) {
            call->setSender(detail::readUser(by).value);
        }
    }

    // Receipts when "receipts"."data" is a list of objects; an element that is no receipt record is skipped.
    const JsonView receipts = d.objectMember("receipts");
    const JsonView list = receipts.member("data");
    bool haveList = list.isArray();
    list.forEachElement([&](JsonView e) { haveList = haveList && e.isObject(); });
    if (haveList) {
        std::vector<detail::Receipt> records;
        records.reserve(list.size());
        list.forEachElement([&](JsonView element) {
            if (auto record = detail::RecordReader::read<detail::Receipt>(element))
                records.push_back(std::move(*record));
        });
        if (defer)
            detail::applyReceiptTimes(*call, records);
        else
            call->setReceipts(detail::makeMessageReceipts(*call, records));
    } else if (const JsonView myReceipt = d.objectMember("myReceipt"); myReceipt.present()) {
        call->setDeliveredToMeAt(numberAt(myReceipt, "deliveredAt").value_or(0));
        call->setReadByMeAt(numberAt(myReceipt, "readAt").value_or(0));
    }
    return R::success(std::move(call));
}

Result<std::shared_ptr<BaseMessage>> Call::callMessageFromJSON(const std::optional<Json>& dictionary) {
    return callMessageFromJSON(dictionary ? &*dictionary : nullptr);
}

}  // namespace palvero
