// The text message: constructor, request body, debug text and reader.
#include "palvero/model/TextMessage.hpp"

#include "model/DebugText.hpp"
#include "model/MessageBody.hpp"
#include "model/MessageFactory.hpp"
#include "model/MessageReading.hpp"

namespace palvero {

// Builds a text message, writes it as a request body or debug text, and reads it back from JSON.
// The text lives in this class, while ids, receiver, metadata and times come through BaseMessage's
// accessors. Both textMessageFromJSON overloads lead to readTextMessage, which leaves the common
// fields to readRecordMessage and fills in only the text itself.
TextMessage::TextMessage() = default;

TextMessage::TextMessage(std::string receiverUid, std::string text, ReceiverType receiverType)
    : BaseMessage(std::move(receiverUid), MessageType::text, receiverType), text_(std::move(text)) {
    setMessageCategory(MessageCategory::message);
}

TextMessage::~TextMessage() = default;

const std::string& TextMessage::text() const {
    return text_;
}
void TextMessage::setText(std::string text) {
    text_ = std::move(text);
}

Json TextMessage::requestBody() const {
    Json body = Json::object();
    detail::putMessageHeader(body, *this);
    Json data = Json::object();
    data["text"] = text();
    // Metadata is written only when the message has some, so the key is left out rather than sent
    // as null.
    if (metaData()) data["metadata"] = *metaData();
    data["muid"] = muid();
    // The data object must be complete before this call, since nothing is added to it afterwards.
    detail::putDataText(body, data);
    return body;
}

std::string TextMessage::stringValue() const {
    using namespace detail;
    std::string s = " TextMessage { \n ";
    // Appends one labelled line. The endings vary from field to field, with or without comma and
    // space, and are part of the resulting text, so keep them when adding a line.
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending = "\n") {
        s.append("\t ").append(label).append(" = ").append(value).append(ending);
    };
    line("id", std::to_string(id()), " ,\n");
    line("muid", muid(), ",\n");
    line("senderUid", senderUid(), ",\n");
    line("receiverUid", receiverUid());
    line("messageType", textOrEmpty(messageType()));
    line("receiverType", textOrEmpty(receiverType()));
    line("sentAt", std::to_string(sentAt()));
    line("text", text());
    line("messageCategory", textOrEmpty(messageCategory()));
    line("metadata", debugDictionary(metaData()));
    appendDebugTimes(s, *this);
    line("receipts", debugReceipts(receipts()), " \n");
    line("parentMessageId", std::to_string(parentMessageId()), " \n");
    line("replyCount", std::to_string(replyCount()), " \n");
    s.append("}");
    return s;
}

namespace detail {

// The callback runs with the decoded record and sets only what is particular to a text message;
// mode is passed on through the CommonReading.
Result<std::shared_ptr<BaseMessage>> readTextMessage(JsonView dictionary, Reading mode) {
    CommonReading reading;
    reading.reading = mode;
    return readRecordMessage<TextMessage>(
        dictionary,
        [](TextMessage& message, const Message& record, JsonView) {
            // A record without text gives an empty string, not an error. The empty optional
            // returned next reports that this step raised no exception.
            message.setText(record.data.text.value_or(""));
            return std::optional<PalveroException>();
        },
        reading);
}

}  // namespace detail

Result<std::shared_ptr<BaseMessage>> TextMessage::textMessageFromJSON(const Json* dictionary) {
    return detail::readTextMessage(detail::viewOf(dictionary), detail::Reading::keepCopy);
}

Result<std::shared_ptr<BaseMessage>> TextMessage::textMessageFromJSON(const std::optional<Json>& dictionary) {
    // An empty optional becomes a null pointer; otherwise the pointer refers to the caller's Json,
    // which is not copied here.
    return textMessageFromJSON(dictionary ? &*dictionary : nullptr);
}

}  // namespace palvero
