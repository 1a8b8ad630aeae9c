// Reading a message-list reply.
#include "requests/MessagesPageReply.hpp"

#include <algorithm>
#include <string>

#include "model/JsonText.hpp"
#include "model/MessageFactory.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "requests/PageReply.hpp"

namespace palvero::detail {

namespace {

MessagesPageReply failure(std::optional<PalveroException> error, std::int64_t highestId = 0) {
    MessagesPageReply out;
    out.failed = true;
    out.error = std::move(error);
    out.highestId = highestId;
    return out;
}

std::int64_t highestIdOf(const std::vector<std::shared_ptr<BaseMessage>>& messages) {
    std::int64_t highest = 0;
    for (const auto& m : messages) highest = std::max(highest, m->id());
    return highest;
}

// The page's edge by id or sent time. A message with an id or value below 1 (an id that was not a
// number, a missing sent time) would drop the start point, and the next page would start over.
std::optional<std::int64_t> edgeOf(const std::vector<std::shared_ptr<BaseMessage>>& messages,
                                   StartPointKind kind, affix direction) {
    if (messages.empty()) return 0;
    std::optional<std::int64_t> edge;
    for (const auto& m : messages) {
        const std::int64_t value = kind == StartPointKind::messageId ? m->id() : m->sentAt();
        if (m->id() < 1 || value < 1) continue;
        if (!edge || (direction == affix::prepend ? value < *edge : value > *edge)) edge = value;
    }
    return edge;
}

}  // namespace

StartPointKind startPointKind(const Json& cursors) {
    if (!cursors.is_object()) return StartPointKind::none;
    if (cursors.contains("id")) return StartPointKind::messageId;
    if (cursors.contains("sentAt")) return StartPointKind::sentAt;
    // The paging record's own form names the start point in "field" and gives its value apart.
    auto field = cursors.find("field");
    if (field == cursors.end() || !field->is_string()) return StartPointKind::none;
    const auto& name = field->get_ref<const std::string&>();
    if (name == "id") return StartPointKind::messageId;
    if (name == "sentAt") return StartPointKind::sentAt;
    return StartPointKind::none;
}

MessagesPageReply readMessagesPage(std::string_view body, affix direction, bool bySentTimeOnly) {
    ListReply reply(body);
    Result<Json*> list = reply.dataList();
    // Each message keeps its own text as its raw message (parsed again only if asked for), so a page
    // held by the host app costs about its text rather than its tree.
    const JsonText text(body);
    std::optional<std::vector<std::string_view>> elementTexts;
    if (auto dataText = text.memberText("data")) elementTexts = text.elementTexts(*dataText);
    if (list.error) return failure(std::move(list.error));
    // A reply without its list is a failure, not the end of the conversation.
    if (!list.value)
        return failure(exceptionFromError("The reply holds no list of messages under \"data\"."));

    const bool haveTexts = list.value && elementTexts && elementTexts->size() == list.value->size();
    std::size_t index = 0;
    PageRead<BaseMessage> read = readPage<BaseMessage>(*list.value, [&](Json& object) {
        const std::size_t at = index++;
        if (haveTexts && !(*elementTexts)[at].empty())
            return messageFromParsedJSON(object, (*elementTexts)[at]);
        return messageFromParsedJSON(std::move(object));
    });
    const std::int64_t highestId = highestIdOf(read.entities);
    if (read.refused) return failure(std::move(read.error), highestId);

    auto meta = reply.pagingRecord<Meta>();
    if (!meta.value) return failure(std::move(meta.error), highestId);

    MessagesPageReply out;
    out.highestId = highestId;
    // The paging record decoded, so its cursor is an object.
    out.cursors = (*reply.parsed())["meta"]["cursor"];
    out.cursors.erase("affix");
    out.kind = startPointKind(out.cursors);
    if (bySentTimeOnly && out.kind != StartPointKind::none) out.kind = StartPointKind::sentAt;
    out.messages = std::move(read.entities);
    if (out.kind != StartPointKind::none) out.startPoint = edgeOf(out.messages, out.kind, direction);
    return out;
}

}  // namespace palvero::detail
