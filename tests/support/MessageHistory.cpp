// Pages of a served message history.
#include "support/MessageHistory.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/HttpTransport.hpp"
#include "support/ChatSamples.hpp"
#include "support/TestService.hpp"

namespace palvero::test {
namespace {

// Answers history requests with pages computed on demand, so no messages are stored. The route
// handler splits the query into decoded items, reads the numbers from them and lets page() choose
// a range of ids, build the messages and describe the edge to continue from. Ids and sent times
// convert by this constant: id 50 corresponds to 1700000050.
constexpr std::int64_t kFirstSentAt = 1'700'000'000;

// Splits before decoding, so an encoded "&" or "=" inside a value survives. Items without "=" are
// dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> items(const std::optional<std::string>& query) {
    std::map<std::string, std::string> out;
    if (!query) return out;
    std::size_t start = 0;
    while (start < query->size()) {
        std::size_t end = query->find('&', start);
        if (end == std::string::npos) end = query->size();
        const std::string item = query->substr(start, end - start);
        const auto eq = item.find('=');
        if (eq != std::string::npos)
            out[platform::percentDecode(item.substr(0, eq))] = platform::percentDecode(item.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

std::optional<std::int64_t> number(const std::map<std::string, std::string>& items, const std::string& key) {
    auto it = items.find(key);
    if (it == items.end()) return std::nullopt;
    // Only a missing key gives nullopt; text that does not start with a number makes stoll throw.
    return std::stoll(it->second);
}

}  // namespace

Json MessageHistory::page(std::int64_t perPage, std::optional<std::int64_t> startId,
                          std::optional<std::int64_t> startSentAt, const std::string& affix) const {
    // Any affix other than "append" pages backwards.
    const bool prepend = affix != "append";
    // The start point as a message id; ids and sent times rise together.
    std::int64_t start = prepend ? count + 1 : 0;
    if (startId)
        start = *startId;
    else if (startSentAt)
        start = *startSentAt - kFirstSentAt;
    // The start point itself is never on the page. With 130 messages and 30 per page, a prepend
    // without a start begins at 131 and gives 101 to 130; continuing from id 101 gives 71 to 100.
    // An append past the newest message has first above last, so the loop adds nothing.
    std::int64_t first = prepend ? std::max<std::int64_t>(1, start - perPage) : start + 1;
    std::int64_t last = prepend ? start - 1 : std::min<std::int64_t>(count, start + perPage);
    Json data = Json::array();
    for (std::int64_t id = first; id <= last; ++id) {
        const bool fromA = id % 2 == 1;
        Json message = textMessageJson(id, fromA ? userA : userB, fromA ? userB : userA,
                                       "message " + std::to_string(id));
        if (parentId) message["parentId"] = std::to_string(parentId);
        data.push_back(std::move(message));
    }
    // The edge is the id farthest along in the paging direction: the oldest for prepend, the
    // newest for append. Sent back as the next start, it continues without overlap. An empty page
    // has edge 0, and its sent time stays 0 too.
    const std::int64_t edgeId = data.empty() ? 0 : (prepend ? first : last);
    Json cursor = {{"affix", affix}};
    switch (this->cursor) {
        case Cursor::idField:
            cursor["field"] = "id";
            cursor["value"] = edgeId;
            break;
        case Cursor::sentAtField:
            cursor["field"] = "sentAt";
            cursor["value"] = edgeId ? kFirstSentAt + edgeId : 0;
            break;
        case Cursor::idKey:
            cursor["id"] = std::to_string(edgeId);
            cursor["sentAt"] = edgeId ? kFirstSentAt + edgeId : 0;
            break;
        case Cursor::sentAtKey:
            cursor["sentAt"] = edgeId ? kFirstSentAt + edgeId : 0;
            break;
        case Cursor::none:
            break;
    }
    // Read before data is moved into the reply.
    const std::int64_t shown = static_cast<std::int64_t>(data.size());
    return {{"data", std::move(data)},
            {"meta",
             {{"pagination",
               {{"total", count},
                {"count", shown},
                {"per_page", perPage},
                {"current_page", 1},
                {"total_pages", (count + perPage - 1) / std::max<std::int64_t>(perPage, 1)}}},
              {"cursor", std::move(cursor)}}}};
}

void MessageHistory::serve(TestService& service, const std::string& path) const {
    // The handler keeps its own copy, so this object may go away or change without affecting the
    // route.
    MessageHistory history = *this;
    service.route("GET", "", path, [history](const RecordedRequest& request) {
        const auto q = items(request.query);
        const auto affixItem = q.find("affix");
        ScriptedResponse response = ScriptedResponse::json(
            200, history.page(number(q, "per_page").value_or(30), number(q, "id"), number(q, "sentAt"),
                              affixItem == q.end() ? "prepend" : affixItem->second));
        response.delay = history.delay;
        return response;
    });
}

}  // namespace palvero::test
