// Fuzzes the reply readers: the message factory, the list-page decoder, the conversation reader, the
// paging records and the reply helpers, with the bodies and debug texts of whatever they read; and the
// simdjson text reader against nlohmann's parser.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "model/JsonHelpers.hpp"
#include "model/MessageFactory.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/Conversation.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/TextMessage.hpp"

using namespace palvero;

namespace {

void exercise(const std::shared_ptr<BaseMessage>& m) {
    if (!m) return;
    if (auto t = std::dynamic_pointer_cast<TextMessage>(m)) (void)t->requestBody(), (void)t->stringValue();
    if (auto t = std::dynamic_pointer_cast<MediaMessage>(m)) (void)t->requestBody(), (void)t->stringValue();
    if (auto t = std::dynamic_pointer_cast<CustomMessage>(m)) (void)t->requestBody(), (void)t->stringValue();
    if (auto t = std::dynamic_pointer_cast<Call>(m)) (void)t->requestBody(), (void)t->stringValue();
    if (auto t = std::dynamic_pointer_cast<ActionMessage>(m)) {
        (void)t->stringValue();
        exercise(std::dynamic_pointer_cast<BaseMessage>(t->actionOn()));
    }
    for (const auto& r : m->receipts()) (void)r->stringValue();
    if (m->sender()) (void)m->sender()->requestBody(), (void)m->sender()->stringValue();
}

// The simdjson reader must build what nlohmann builds from the same text, and refuse only what
// nlohmann refuses or what nests too deep. No JSON text holds a raw NUL (nlohmann would stop reading at
// one outside a string), so every text with one must be refused.
void checkAgainstTreeParser(std::string_view bytes, const std::optional<Json>& value) {
    std::optional<Json> tree;
    try {
        if (bytes.find('\0') == std::string_view::npos) tree = Json::parse(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
    }
    if (value && (!tree || *tree != *value)) __builtin_trap();
    if (!value && tree && tree->is_structured() && detail::jsonDepthWithin(*tree, detail::kMaxJsonDepth))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)detail::parseResponseData(bytes);
    (void)detail::exceptionFromErrorBody(bytes);
    (void)detail::decodeMeta(bytes);
    (void)detail::decodeConversationMeta(bytes);
    (void)Group::groupFromReplyData(bytes, size % 2 == 0);

    std::optional<Json> value = detail::parseJsonText(bytes);
    checkAgainstTreeParser(bytes, value);
    if (auto page = detail::messagesFromListText(bytes)) {
        for (const auto& message : *page) {
            exercise(message.value);
            if (message.value) (void)message.value->rawMessage();
        }
    }
    if (!value || !value->is_object()) return 0;
    exercise(BaseMessage::baseMessageFromJSON(*value).value);
    if (auto c = Conversation::conversationFromJSON(&*value).value) {
        (void)c->stringValue();
        exercise(c->lastMessage());
    }
    if (auto u = User::userFromJSON(&*value).value) (void)u->requestBody(), (void)u->userDictionary(u.get());
    if (auto g = Group::groupFromJSON(&*value).value) (void)g->requestBody(), (void)g->stringValue();
    return 0;
}
