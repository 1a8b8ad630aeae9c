// The message factory: the category and type of a dictionary choose its reader.
#include "model/MessageFactory.hpp"

#include "model/EnumTexts.hpp"
#include "model/JsonHelpers.hpp"
#include "model/JsonText.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/TextMessage.hpp"

namespace palvero {

namespace detail {

Result<std::shared_ptr<BaseMessage>> baseMessageFromJSON(JsonView d, int depth, Reading reading) {
    using R = Result<std::shared_ptr<BaseMessage>>;
    using Category = PalveroTypes::MessageCategory;
    using Type = PalveroTypes::MessageType;
    if (depth > kMaxMessageNesting) {
        return R::failure("ERROR_JSON_EXCEPTION",
                          "Messages nest deeper than " + std::to_string(kMaxMessageNesting) + " levels");
    }
    if (!d.isObject() || d.empty()) return R{};
    auto textOf = [&d](std::string_view key) -> std::optional<std::string_view> {
        JsonView v = d.member(key);
        if (!v.isString()) return std::nullopt;
        return v.string();
    };
    auto categoryText = textOf("category");
    auto category = categoryText ? messageCategoryFromString(*categoryText) : std::nullopt;
    if (!category) return R{};
    switch (*category) {
        case Category::message: {
            auto typeText = textOf("type");
            auto type = typeText ? messageTypeFromString(*typeText) : std::nullopt;
            if (!type) return R{};
            switch (*type) {
                case Type::text:
                    return readTextMessage(d, reading);
                case Type::image:
                case Type::video:
                case Type::audio:
                case Type::file:
                    return readMediaMessage(d, reading);
                case Type::custom:
                    return readCustomMessage(d, reading);
                case Type::groupMember:
                    return R{};
            }
            return R{};
        }
        case Category::action:
            return actionMessageFromJSON(d, depth, reading);
        case Category::call:
            return readCallMessage(d, reading);
        case Category::custom:
            return readCustomMessage(d, reading);
    }
    return R{};
}

Result<std::shared_ptr<BaseMessage>> messageFromParsedJSON(Json&& dictionary) {
    auto result = baseMessageFromJSON(JsonView(dictionary), 0, Reading::noRawMessage);
    if (result.value) result.value->setRawMessage(std::move(dictionary));
    return result;
}

Result<std::shared_ptr<BaseMessage>> messageFromParsedJSON(const Json& dictionary, std::string_view text) {
    auto result = baseMessageFromJSON(JsonView(dictionary), 0, Reading::deferParts);
    if (result.value) result.value->keepTextAndDeferParts(std::string(text));
    return result;
}

std::shared_ptr<BaseMessage> messageFromTextNow(std::string_view bytes) {
    const JsonText text(bytes);
    {
        const JsonDocument document(text);
        if (document.root().present()) return baseMessageFromJSON(document.root(), 0, Reading::noRawMessage).value;
    }
    std::optional<Json> dictionary = parseJsonText(bytes);
    if (!dictionary) return nullptr;
    return baseMessageFromJSON(JsonView(*dictionary), 0, Reading::noRawMessage).value;
}

Result<std::shared_ptr<BaseMessage>> messageFromText(const JsonText& text, std::string_view span) {
    {
        const JsonDocument document(text, span);
        if (document.root().present()) {
            auto result = baseMessageFromJSON(document.root(), 0, Reading::deferParts);
            if (result.value) result.value->keepTextAndDeferParts(std::string(span));
            return result;
        }
    }
    // A text simdjson does not read (an integer past 64 bits, say) is read from nlohmann's tree.
    std::string failure;
    std::optional<Json> dictionary = parseJsonText(span, &failure);
    if (!dictionary) return Result<std::shared_ptr<BaseMessage>>::failure(exceptionFromError(failure));
    if (!dictionary->is_object()) return messageFromParsedJSON(std::move(*dictionary));
    return messageFromParsedJSON(*dictionary, span);
}

namespace {

using Decoded = Result<std::shared_ptr<BaseMessage>>;

}  // namespace

std::optional<MessageList> readMessageList(std::string_view bytes) {
    // Each message is parsed from its own text, so the page never takes simdjson's buffers for the
    // whole text (about fourteen bytes a byte) nor nlohmann's tree.
    const JsonText text(bytes);
    std::optional<JsonText::ListSplit> split = text.splitList("data");
    if (!split) return std::nullopt;
    MessageList list;
    {
        // The reply with its list emptied: JSON, and "data" its one list.
        const JsonText rest(split->rest);
        const JsonDocument document(rest);
        const JsonView root = document.root();
        if (root.count("data") != 1 || !root.member("data").isArray() || root.member("data").size() != 0)
            return std::nullopt;
        list.rest = root.toJson();
    }
    list.messages.reserve(split->elements.size());
    for (std::string_view element : split->elements) {
        const JsonDocument document(text, element, JsonDocument::Nesting::listElement);
        if (!document.root().present()) return std::nullopt;
        list.allObjects = list.allObjects && document.root().isObject();
        Decoded result = baseMessageFromJSON(document.root(), 0, Reading::deferParts);
        if (result.value) result.value->keepTextAndDeferParts(std::string(element));
        list.messages.push_back(std::move(result));
    }
    return list;
}

std::optional<std::vector<Result<std::shared_ptr<BaseMessage>>>> messagesFromListText(std::string_view bytes,
                                                                                   std::string* failure) {
    // A message keeps its own text where there is one, and the dictionary is let go at once.
    auto decode = [](Json&& element, std::string_view elementText) {
        Json dictionary = std::move(element);
        if (!elementText.empty() && dictionary.is_object()) return messageFromParsedJSON(dictionary, elementText);
        return messageFromParsedJSON(std::move(dictionary));
    };
    if (auto list = readMessageList(bytes)) return std::move(list->messages);
    const JsonText text(bytes);
    std::vector<Decoded> messages;
    // One message's dictionary is built, read and let go at a time; the page is never a tree.
    if (text.forEachElement("data", [&](Json&& element, std::string_view elementText) {
            messages.push_back(decode(std::move(element), elementText));
        }))
        return messages;

    // A text simdjson does not read here (too large to hold its buffers, or one it refuses) is
    // parsed into one tree, whose messages are then let go one by one.
    std::optional<std::vector<std::string_view>> texts;
    if (auto arrayText = text.memberText("data")) texts = text.elementTexts(*arrayText);
    std::optional<Json> reply = text.parse(failure);
    if (!reply) return std::nullopt;
    Json* data = nullptr;
    if (reply->is_object()) {
        if (auto it = reply->find("data"); it != reply->end() && it->is_array()) data = &*it;
    }
    if (!data) {
        if (failure) *failure = "The reply has no \"data\" array";
        return std::nullopt;
    }
    if (texts && texts->size() != data->size()) texts.reset();
    messages.reserve(data->size());
    for (std::size_t i = 0; i < data->size(); ++i)
        messages.push_back(decode(std::move((*data)[i]), texts ? (*texts)[i] : std::string_view()));
    return messages;
}

}  // namespace detail

Result<std::shared_ptr<BaseMessage>> BaseMessage::baseMessageFromJSON(const Json& dictionary) {
    // A dictionary built in memory may nest deeper than any reply text the parser accepts; the readers
    // copy it, and a copy recurses.
    if (!detail::jsonDepthWithin(dictionary, detail::kMaxJsonDepth)) {
        return Result<std::shared_ptr<BaseMessage>>::failure(detail::exceptionFromError(
            "JSON nesting deeper than " + std::to_string(detail::kMaxJsonDepth) + " levels"));
    }
    return detail::baseMessageFromJSON(detail::JsonView(dictionary), 0);
}

}  // namespace palvero
