// The media message and its attachment: constructor, upload fields, debug text and reader.
#include "palvero/model/MediaMessage.hpp"

#include <charconv>

#include "model/DebugText.hpp"
#include "model/MediaReading.hpp"
#include "model/MessageBody.hpp"
#include "model/MessageFactory.hpp"
#include "model/MessageReading.hpp"

namespace palvero {

// Holds a media message and its attachment, and turns the message into a request body, a debug
// text or, in the other direction, an object read from JSON. Both mediaMessageFromJSON overloads
// lead to detail::readMediaMessage, which the message factory also calls directly; it hands a
// filling step to the shared record reader. Of a list of attachments the message keeps the first.
// The request body carries caption, muid and metadata, but neither file path nor attachment.
Attachment::Attachment(std::string name, std::string fileExtension, double size, std::string mimeType,
                       std::string url)
    : name_(std::move(name)),
      fileExtension_(std::move(fileExtension)),
      size_(size),
      mimeType_(std::move(mimeType)),
      url_(std::move(url)) {}

Attachment::~Attachment() = default;

// As in the getters below, an unset field reads as "" (0 for the size), so a caller cannot tell
// unset from empty.
std::string Attachment::fileName() const {
    return name_.value_or("");
}
std::string Attachment::fileExtension() const {
    return fileExtension_.value_or("");
}
double Attachment::fileSize() const {
    return size_.value_or(0);
}
std::string Attachment::fileMimeType() const {
    return mimeType_.value_or("");
}
std::string Attachment::fileUrl() const {
    return url_.value_or("");
}

MediaMessage::MediaMessage() = default;

// The url is copied into url_ before it is moved into filePath_. Members initialise in declaration
// order, so url_ must stay declared ahead of filePath_.
MediaMessage::MediaMessage(std::string receiverUid, std::string fileurl, MessageType messageType,
                           ReceiverType receiverType)
    : BaseMessage(std::move(receiverUid), messageType, receiverType),
      url_(fileurl),
      filePath_(std::move(fileurl)) {
    // The base constructor is given no category; without one the request header would leave out
    // "category", which the factory needs to choose a reader.
    setMessageCategory(MessageCategory::message);
}

MediaMessage::~MediaMessage() = default;

const std::optional<std::string>& MediaMessage::caption() const {
    return caption_;
}
void MediaMessage::setCaption(std::optional<std::string> caption) {
    caption_ = std::move(caption);
}
const std::shared_ptr<Attachment>& MediaMessage::attachment() const {
    return attachment_;
}
void MediaMessage::setAttachment(std::shared_ptr<Attachment> attachment) {
    attachment_ = std::move(attachment);
}
const std::string& MediaMessage::filePath() const {
    return filePath_;
}
void MediaMessage::setFilePath(std::string filePath) {
    filePath_ = std::move(filePath);
}

// The type goes in twice, once in the header and once inside "data". Unset type, caption and
// metadata leave their keys out, while muid is written even when empty.
Json MediaMessage::requestBody() const {
    Json body = Json::object();
    detail::putMessageHeader(body, *this);
    Json data = Json::object();
    if (auto type = messageType()) data["type"] = toString(*type);
    if (caption()) data["text"] = *caption();
    data["muid"] = muid();
    if (metaData()) data["metadata"] = *metaData();
    // "data" becomes a string holding JSON, not a nested object: with just muid "m1" it is the
    // text {"muid":"m1"}.
    detail::putDataText(body, data);
    return body;
}

std::string MediaMessage::stringValue() const {
    using namespace detail;
    std::string s = " MediaMessage { \n ";
    // Appends one field to s; the endings differ between fields, so the default newline is
    // overridden where a comma or blank belongs.
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending = "\n") {
        s.append("\t ").append(label).append(" = ").append(value).append(ending);
    };
    const auto& a = attachment();
    line("id", std::to_string(id()), " ,\n");
    line("muid", muid(), ",\n");
    line("senderUid", senderUid(), " ,\n");
    line("receiverUid", receiverUid());
    line("messageType", textOrEmpty(messageType()));
    line("receiverType", textOrEmpty(receiverType()));
    line("attachment", a ? "Attachment(fileName: " + a->fileName() + ", fileExtension: " +
                               a->fileExtension() + ", fileSize: " + debugDouble(a->fileSize()) +
                               ", fileMimeType: " + a->fileMimeType() + ", fileUrl: " + a->fileUrl() + ")"
                         : std::string("nil"));
    line("caption", debugOptional(caption()));
    line("sentAt", std::to_string(sentAt()));
    line("filePath", filePath());
    line("messageCategory", textOrEmpty(messageCategory()));
    line("metadata", metaData() ? debugJson(*metaData()) : std::string("nil"));
    line("readAt", debugDouble(readAt()));
    line("deliveredAt", debugDouble(deliveredAt()));
    line("readByMeAt", debugDouble(readByMeAt()));
    line("deliveredToMeAt", debugDouble(deliveredToMeAt()));
    line("receipts", debugReceipts(receipts()));
    line("parentMessageId", std::to_string(parentMessageId()), " \n");
    line("replyCount", std::to_string(replyCount()), " \n");
    s.append("}");
    return s;
}

namespace detail {

// Returns as many attachments as records, so an empty list gives an empty vector and the caller
// must not take its front().
std::vector<std::shared_ptr<Attachment>> makeAttachments(const std::vector<DataClass::Attachment>& records,
                                                         double size) {
    std::vector<std::shared_ptr<Attachment>> out;
    out.reserve(records.size());
    for (const auto& r : records) {
        out.push_back(std::make_shared<Attachment>(r.name.value_or(""), r.fileExtension.value_or(""), size,
                                                   r.mimeType.value_or(""), r.url.value_or("")));
    }
    return out;
}

// A missing "size", or an element that is no object, gives an absent view and so 0. "12.5" gives
// 12.5, "+7" gives 7, "7 MB" gives 0.
double attachmentSize(JsonView element) {
    const JsonView size = element.member("size");
    if (size.isNumber()) return size.number();
    if (!size.isString()) return 0;
    // The whole text as a decimal number in the C locale: no blanks, no unit, nothing after it.
    std::string_view text = size.string();
    // from_chars refuses a leading plus, so it is dropped first. The second sign check keeps "+-7"
    // from being read as -7.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') return 0;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    // ptr stops at the first character that is not part of the number, hence the comparison with
    // end; a value out of double's range, such as "1e999", sets ec and gives 0.
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || ec != std::errc() || ptr != end) return 0;
    return value;
}

}  // namespace detail

Result<std::shared_ptr<BaseMessage>> MediaMessage::mediaMessageFromJSON(const Json* dictionary) {
    return detail::readMediaMessage(detail::viewOf(dictionary), detail::Reading::keepCopy);
}

Result<std::shared_ptr<BaseMessage>> detail::readMediaMessage(JsonView dictionary, Reading mode) {
    detail::CommonReading reading;
    reading.reading = mode;
    return detail::readRecordMessage<MediaMessage>(
        dictionary,
        [](MediaMessage& message, const detail::Message& record, detail::JsonView d) {
            message.setCaption(record.data.text);
            const detail::JsonView data = d.objectMember("data");
            const auto& records = record.data.attachments;
            // An empty list must not reach front() below; the attachment then stays unset.
            if (data.present() && records && !records->empty()) {
                // The record read the list: it is an array of objects.
                double size = 0;
                // forEachElement cannot stop early, so the flag makes later elements pass unused:
                // sizes 10 and 20 give 10.
                bool first = true;
                data.member("attachments").forEachElement([&](detail::JsonView element) {
                    if (first) size = detail::attachmentSize(element);
                    first = false;
                });
                // A list of one record yields exactly one attachment, so front() is valid.
                message.setAttachment(detail::makeAttachments({records->front()}, size).front());
            }
            // No exception means success: an unreadable size becomes 0 and does not fail the
            // message.
            return std::optional<PalveroException>();
        },
        reading);
}

// Passes a pointer into the optional rather than a copy; an empty optional becomes null.
Result<std::shared_ptr<BaseMessage>> MediaMessage::mediaMessageFromJSON(
    const std::optional<Json>& dictionary) {
    return mediaMessageFromJSON(dictionary ? &*dictionary : nullptr);
}

}  // namespace palvero
