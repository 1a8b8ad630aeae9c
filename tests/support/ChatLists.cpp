// The chat service's paged lists.
#include "support/ChatLists.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/HttpTransport.hpp"

namespace palvero::test {

namespace {

// Serves lists page by page from items a test supplies, and builds the sample items and page
// bodies for them. serve() registers a GET route whose handler reads the query with queryItems()
// and number(), cuts out the wanted slice and wraps it with page(). Each route owns its items, so
// requests share no changing state. The builders are static and can also be used alone to work out
// an expected answer.
constexpr std::string_view kApiPrefix = "/v3.0";

// Splits at "&" and "=" before decoding, so an encoded separator inside a value survives. An item
// without "=" gets an empty value, and a repeated name keeps its last value.
std::map<std::string, std::string> queryItems(const std::optional<std::string>& query) {
    std::map<std::string, std::string> items;
    if (!query) return items;
    std::size_t start = 0;
    while (start < query->size()) {
        std::size_t end = query->find('&', start);
        if (end == std::string::npos) end = query->size();
        const std::string item = query->substr(start, end - start);
        const auto eq = item.find('=');
        items[platform::percentDecode(item.substr(0, eq))] =
            eq == std::string::npos ? std::string() : platform::percentDecode(item.substr(eq + 1));
        start = end + 1;
    }
    return items;
}

// from_chars leaves the value untouched when there are no leading digits or the number does not
// fit, so such input gives the fallback. Trailing text is ignored: "12abc" reads as 12.
std::int64_t number(const std::map<std::string, std::string>& items, const std::string& name,
                    std::int64_t fallback) {
    auto it = items.find(name);
    if (it == items.end()) return fallback;
    std::int64_t value = fallback;
    std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
    return value;
}

}  // namespace

void ChatLists::serve(const std::string& path, std::vector<Json> items) {
    const bool withCursor = path != "/conversations";
    rest_.route("GET", "", std::string(kApiPrefix) + path,
                [items = std::move(items), withCursor](const RecordedRequest& request) {
                    if (request.header("authToken").value_or("").empty())
                        return ScriptedResponse::errorEnvelope(401, "AUTH_ERR_AUTH_TOKEN_NOT_FOUND",
                                                               "The auth token is not valid.");
                    const auto query = queryItems(request.query);
                    const std::int64_t page = number(query, "page", 1);
                    // At least 1, because page() divides by it.
                    const std::int64_t perPage = std::max<std::int64_t>(1, number(query, "per_page", 30));
                    const auto total = static_cast<std::int64_t>(items.size());
                    std::vector<Json> slice;
                    // Page 2 of 30 per page over 45 items runs from index 30 to 44 and gives 15
                    // items. Page 0 would start at -30, so the i >= 0 test ends the loop at once
                    // and the page is empty.
                    for (std::int64_t i = (page - 1) * perPage; i >= 0 && i < total && i < page * perPage; ++i)
                        slice.push_back(items[static_cast<std::size_t>(i)]);
                    return ScriptedResponse::json(200, ChatLists::page(slice, page, perPage, total, withCursor));
                });
}

// "count" is the size of this page, "total" that of the whole list. The page total rounds up: 45
// items at 30 per page give (45 + 29) / 30 = 2, and an empty list gives 0. perPage must not be 0.
Json ChatLists::page(const std::vector<Json>& items, std::int64_t currentPage, std::int64_t perPage,
                     std::int64_t total, bool withCursor) {
    Json meta = {{"pagination",
                  {{"total", total},
                   {"count", items.size()},
                   {"per_page", perPage},
                   {"current_page", currentPage},
                   {"total_pages", (total + perPage - 1) / perPage}}}};
    if (withCursor) meta["cursor"] = {{"affix", "append"}};
    return {{"data", items}, {"meta", meta}};
}

Json ChatLists::user(const std::string& uid) {
    return {{"uid", uid}, {"name", "User " + uid}, {"status", "offline"}};
}

Json ChatLists::group(const std::string& guid) {
    return {{"guid", guid}, {"name", "Group " + guid}, {"type", "public"}, {"membersCount", 2}};
}

Json ChatLists::member(const std::string& uid, const std::string& scope) {
    return {{"uid", uid}, {"name", "User " + uid}, {"scope", scope}, {"joinedAt", 1700000000}};
}

// The unread count and the message id are strings, while the times are numbers. The last message
// goes from `uid` to "me", matching the user in "conversationWith".
Json ChatLists::conversation(const std::string& uid) {
    return {{"conversationId", "me_user_" + uid},
            {"conversationType", "user"},
            {"unreadMessageCount", "0"},
            {"updatedAt", 1700000000},
            {"conversationWith", user(uid)},
            {"lastMessage",
             {{"id", "7"},
              {"category", "message"},
              {"type", "text"},
              {"receiverType", "user"},
              {"sender", uid},
              {"receiver", "me"},
              {"data", {{"text", "hi from " + uid}}}}}};
}

// Numbering starts at 1, and a count of 0 or less gives an empty list. `make` is a plain function
// pointer, so member(), with its second parameter, needs a wrapper such as a lambda without
// captures.
std::vector<Json> ChatLists::items(int count, const std::string& prefix, Json (*make)(const std::string&)) {
    std::vector<Json> out;
    for (int i = 1; i <= count; ++i) out.push_back(make(prefix + std::to_string(i)));
    return out;
}

}  // namespace palvero::test
