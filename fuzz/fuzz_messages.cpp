// Fuzzes the reply readers: the message factory, the list-page decoder, the conversation reader, the
// paging records and the reply helpers, with the bodies and debug texts of whatever they read; the
// simdjson text reader against nlohmann's parser; and the messages read from simdjson's values (a list
// page, one message text) against those read from nlohmann's tree of the same text, field by field.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "model/JsonHelpers.hpp"
#include "model/JsonText.hpp"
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

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string dump(const std::optional<Json>& value) {
    return value ? dump(*value) : std::string("none");
}

std::string describe(const std::shared_ptr<AppEntity>& entity, int depth = 0);

// Everything a host can read of a user.
std::string describeUser(const User& u) {
    std::string out = u.stringValue();
    out += "|" + u.uid().value_or("-") + "|" + u.name().value_or("-") + "|" + dump(u.metadata()) + "|" +
           std::to_string(u.isStatusSet()) + std::to_string(u.hasBlockedMe()) + std::to_string(u.blockedByMe());
    for (const auto& tag : u.tags()) out += "|" + tag;
    return out + "|" + dump(u.requestBody());
}

// Everything a host can read of a message, its entities included.
std::string describeMessage(const BaseMessage& m, int depth) {
    std::string out = std::to_string(static_cast<int>(m.messgeTypeFromBaseMessage()));
    auto add = [&out](std::string_view part) { out.append("|").append(part); };
    add(std::to_string(m.id()));
    add(m.muid());
    add(m.senderUid());
    add(m.receiverUid());
    add(m.messageType() ? std::to_string(static_cast<int>(*m.messageType())) : "-");
    add(m.receiverType() ? std::to_string(static_cast<int>(*m.receiverType())) : "-");
    add(m.messageCategory() ? std::to_string(static_cast<int>(*m.messageCategory())) : "-");
    add(std::to_string(m.sentAt()));
    for (double t : {m.deliveredAt(), m.readAt(), m.deliveredToMeAt(), m.readByMeAt(), m.editedAt(),
                     m.deletedAt(), m.updatedAt()})
        add(Json(t).dump());
    add(m.editedBy());
    add(m.deletedBy());
    add(m.conversationId());
    add(std::to_string(m.parentMessageId()));
    add(std::to_string(m.replyCount()));
    add(m.resource());
    add(m.status());
    add(dump(m.metaData()));
    add(dump(m.rawMessage()));
    add(describe(m.sender(), depth + 1));
    add(describe(m.receiver(), depth + 1));
    for (const auto& r : m.receipts()) {
        add(r->stringValue());
        add(r->sender() ? describeUser(*r->sender()) : "-");
    }
    if (auto t = dynamic_cast<const TextMessage*>(&m)) add(t->text()), add(t->stringValue()), add(dump(t->requestBody()));
    if (auto t = dynamic_cast<const MediaMessage*>(&m)) {
        add(t->caption().value_or("-")), add(t->stringValue()), add(dump(t->requestBody()));
        if (const auto& a = t->attachment())
            add(a->fileName() + a->fileExtension() + Json(a->fileSize()).dump() + a->fileMimeType() + a->fileUrl());
    }
    if (auto t = dynamic_cast<const CustomMessage*>(&m)) {
        add(t->type().value_or("-")), add(t->subType().value_or("-")), add(dump(t->customData()));
        add(t->stringValue()), add(dump(t->requestBody()));
    }
    if (auto t = dynamic_cast<const ActionMessage*>(&m)) {
        add(t->stringValue()), add(t->message().value_or("-")), add(t->rawData().value_or("-"));
        add(std::to_string(static_cast<int>(t->oldScope())) + std::to_string(static_cast<int>(t->newScope())));
        add(describe(t->actionBy(), depth + 1)), add(describe(t->actionFor(), depth + 1));
        add(describe(t->actionOn(), depth + 1));
    }
    if (auto t = dynamic_cast<const Call*>(&m)) {
        add(t->stringValue()), add(dump(t->requestBody())), add(t->sessionID().value_or("-"));
        add(t->rawData().value_or("-")), add(Json(t->initiatedAt()).dump() + Json(t->joinedAt()).dump());
        add(t->callStatus() ? std::to_string(static_cast<int>(*t->callStatus())) : "-");
        add(t->callType() ? std::to_string(static_cast<int>(*t->callType())) : "-");
        add(describe(t->callInitiator(), depth + 1)), add(describe(t->callReceiver(), depth + 1));
    }
    return out;
}

std::string describe(const std::shared_ptr<AppEntity>& entity, int depth) {
    if (!entity) return "none";
    if (depth > 40) return "deep";
    if (auto u = std::dynamic_pointer_cast<User>(entity)) return "user " + describeUser(*u);
    if (auto g = std::dynamic_pointer_cast<Group>(entity))
        return "group " + g->stringValue() + dump(g->metadata()) + dump(g->requestBody());
    if (auto m = std::dynamic_pointer_cast<BaseMessage>(entity)) return "message " + describeMessage(*m, depth);
    return "entity";
}

std::string describe(const Result<std::shared_ptr<BaseMessage>>& result) {
    std::string out = result.error ? result.error->errorCode() + ": " + result.error->errorDescription() : "-";
    return out + " " + describe(result.value);
}

// The page read from simdjson's values must hold the messages the tree reading makes of the same
// text's "data" elements, and fail exactly where that reading finds no list.
void comparePage(std::string_view bytes, const std::optional<Json>& value) {
    std::string failure;
    auto page = detail::messagesFromListText(bytes, &failure);
    const Json* data = nullptr;
    if (value && value->is_object()) {
        if (auto it = value->find("data"); it != value->end() && it->is_array()) data = &*it;
    }
    if (!page || !data) {
        if (page.has_value() != (data != nullptr)) __builtin_trap();
        return;
    }
    if (page->size() != data->size()) __builtin_trap();
    for (std::size_t i = 0; i < data->size(); ++i) {
        if (describe((*page)[i]) != describe(BaseMessage::baseMessageFromJSON((*data)[i]))) __builtin_trap();
    }
}

// One message text read from simdjson's values against the tree reading of it.
void compareMessage(std::string_view bytes, const std::optional<Json>& value) {
    if (!value || !value->is_object()) return;
    const detail::JsonText text(bytes);
    if (describe(detail::messageFromText(text, text.bytes())) != describe(BaseMessage::baseMessageFromJSON(*value)))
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
    comparePage(bytes, value);
    compareMessage(bytes, value);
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
