// The custom message: constructors, own message-type storage, request body, debug text and reader.
#include "palvero/model/CustomMessage.hpp"

#include "model/DebugText.hpp"
#include "model/MessageBody.hpp"
#include "model/MessageFactory.hpp"
#include "model/MessageReading.hpp"

namespace palvero {

// Builds custom messages, stores their type text, sub type and JSON payload, and renders them as a
// request body or as debug text. Reading goes the other way: both customMessageFromJSON()
// overloads end in detail::readCustomMessage(), which passes readRecordMessage() a lambda that
// fills the message from the record. In deferParts mode the lambda leaves the payload out, so
// customData() and setCustomData() call readDeferredParts() first, and replaceDeferredParts()
// moves a payload over from another message. Two types live side by side: the free text in type_
// and the enum in ownMessageType_.
CustomMessage::CustomMessage() = default;

CustomMessage::CustomMessage(std::string receiverUid, ReceiverType receiverType, Json customData)
    : BaseMessage(std::move(receiverUid), MessageType::custom, receiverType) {
    // The base constructor cannot reach this class's type storage; set it here.
    ownMessageType_ = MessageType::custom;
    // Goes through the setter so that its object check applies here too: a payload such as [1, 2]
    // ends up as no payload.
    setCustomData(std::move(customData));
    setMessageCategory(MessageCategory::message);
}

CustomMessage::CustomMessage(std::string receiverUid, ReceiverType receiverType, Json customData,
                             std::optional<std::string> type)
    : BaseMessage(std::move(receiverUid), MessageType::custom, receiverType) {
    ownMessageType_ = MessageType::custom;
    setCustomData(std::move(customData));
    setMessageCategory(MessageCategory::custom);
    // An empty text is treated like an absent one, so this constructor never stores an empty type.
    if (type && !type->empty()) type_ = std::move(type);
}

CustomMessage::~CustomMessage() = default;

const std::optional<std::string>& CustomMessage::type() const {
    return type_;
}
void CustomMessage::setType(std::optional<std::string> type) {
    type_ = std::move(type);
}
const std::optional<Json>& CustomMessage::customData() const {
    readDeferredParts();
    return customData_;
}
void CustomMessage::setCustomData(std::optional<Json> customData) {
    // Must come before the assignment: replaceDeferredParts() overwrites customData_ outright, so
    // a deferred read that ran later would replace the value set here.
    readDeferredParts();
    // Only JSON objects are kept. {"a": 1} is stored, while "text", 5 or a JSON null clears the
    // payload without an error.
    if (customData && !customData->is_object()) customData.reset();
    customData_ = std::move(customData);
}
const std::optional<std::string>& CustomMessage::subType() const {
    return subType_;
}
void CustomMessage::setSubType(std::optional<std::string> subType) {
    subType_ = std::move(subType);
}

std::optional<BaseMessage::MessageType> CustomMessage::messageType() const {
    return ownMessageType_.value_or(MessageType::custom);
}
void CustomMessage::setMessageType(MessageType messageType) {
    ownMessageType_ = messageType;
}

void CustomMessage::replaceDeferredParts(BaseMessage* from) {
    BaseMessage::replaceDeferredParts(from);
    auto* read = dynamic_cast<CustomMessage*>(from);
    // A null pointer or a message of another class makes the cast yield null, and the payload is
    // then cleared rather than left as it was.
    customData_ = read ? std::move(read->customData_) : std::nullopt;
}

Json CustomMessage::requestBody() const {
    Json body = Json::object();
    if (auto v = receiverType()) body["receiverType"] = toString(*v);
    // Sends the free text, not the enum: a type of "location" gives "type": "location", and no
    // type gives "custom".
    body["type"] = type().value_or("custom");
    body["receiver"] = receiverUid();
    if (auto v = messageCategory()) body["category"] = toString(*v);
    Json content = Json::object();
    if (subType()) content["subType"] = *subType();
    if (customData()) content["customData"] = *customData();
    content["muid"] = muid();
    if (metaData()) content["metadata"] = *metaData();
    detail::putDataText(body, content);
    return body;
}

std::string CustomMessage::stringValue() const {
    using namespace detail;
    std::string s = " CustomMessage { \n ";
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending = "\n") {
        s.append("\t ").append(label).append(" = ").append(value).append(ending);
    };
    line("muid", muid(), ",\n");
    line("receiverUID", receiverUid(), ",\n");
    line("receiverType", textOrEmpty(receiverType()), ",\n");
    line("category", textOrEmpty(messageCategory()), ",\n");
    line("type", type().value_or("custom"), ", \n");
    line("subType", subType().value_or(""), ",\n");
    line("customData", debugDictionary(customData()), ",\n");
    line("metaData", debugDictionary(metaData()));
    appendDebugTimes(s, *this);
    line("receipts", debugReceipts(receipts()));
    line("parentMessageId", std::to_string(parentMessageId()), " \n");
    line("replyCount", std::to_string(replyCount()), " \n");
    s.append("}");
    return s;
}

Result<std::shared_ptr<BaseMessage>> CustomMessage::customMessageFromJSON(const Json* dictionary) {
    return detail::readCustomMessage(detail::viewOf(dictionary), detail::Reading::keepCopy);
}

Result<std::shared_ptr<BaseMessage>> detail::readCustomMessage(JsonView dictionary, Reading mode) {
    detail::CommonReading reading;
    reading.messageType = false;  // a custom message's type is the host app's own text
    reading.reading = mode;
    return detail::readRecordMessage<CustomMessage>(
        dictionary,
        [mode](CustomMessage& message, const detail::Message& record, detail::JsonView d) {
            // An empty type text is skipped, so requestBody() does not end up sending "type": ""
            // for a message read here.
            if (record.type && !record.type->empty()) message.setType(*record.type);
            if (const detail::JsonView data = d.objectMember("data"); data.present()) {
                // With deferParts the payload is left out at this point, while the type above and
                // the sub type below are read in every mode.
                if (const detail::JsonView customData = data.objectMember("customData");
                    customData.present() && mode != Reading::deferParts) {
                    message.setCustomData(customData.toJson());
                }
                // A sub type that is not a string is ignored instead of failing the whole message.
                if (const detail::JsonView subType = data.member("subType"); subType.isString()) {
                    message.setSubType(std::string(subType.string()));
                }
            }
            // An empty optional means no error: none of the steps above reports one.
            return std::optional<PalveroException>();
        },
        reading);
}

Result<std::shared_ptr<BaseMessage>> CustomMessage::customMessageFromJSON(
    const std::optional<Json>& dictionary) {
    return customMessageFromJSON(dictionary ? &*dictionary : nullptr);
}

}  // namespace palvero
