// One page of messages: all conversations, a thread, a user conversation, a group, or a group
// narrowed to one sender. The filters become query items of a GET on the client host.
#include "rest/ApiRoute.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

// Which list a page is of; the lists differ in the items they carry.
enum class MessageList { all, thread, user, group, groupBySender };

// Numbers go out as decimal strings, so a limit of 30 becomes "30". The filters shared by all
// lists are written once, and the list kind decides the rest.
Json messagesQuery(MessageList list, const MessagesQuery& q, const std::string* senderUid) {
    Json query = Json::object();
    query["per_page"] = std::to_string(q.limit);
    // A time below 1 counts as not set: 0 sends no sentAt, 1 sends "1". The message id below
    // follows the same rule and is also left out for a thread.
    if (q.sentAt && *q.sentAt >= 1) query["sentAt"] = std::to_string(*q.sentAt);
    if (list != MessageList::thread && q.messageId && *q.messageId >= 1)
        query["id"] = std::to_string(*q.messageId);
    // A null or empty sender leaves the item out, and the request then asks for the group's
    // messages without narrowing them.
    if (list == MessageList::groupBySender && senderUid && !senderUid->empty()) query["uid"] = *senderUid;
    if (list != MessageList::all) putText(query, "searchKey", q.searchKey);
    query["affix"] = std::string(toString(q.direction));
    putFlag(query, "unread", q.unread);
    putFlag(query, "undelivered", q.undelivered);
    putFlag(query, "hideMessagesFromBlockedUsers", q.hideMessagesFromBlockedUsers);
    putFlag(query, "hideDeleted", q.hideDeleted);
    // Unlike sentAt, this value has no lower limit: if it is set to 0, "0" is sent.
    if (q.updatedAfter) query["updatedAt"] = std::to_string(*q.updatedAfter);
    putFlag(query, "updatesOnly", q.updatesOnly);
    // A thread uses the singular keys and takes the single values; the category and type lists and
    // hideReplies are not sent for it.
    if (list == MessageList::thread) {
        putText(query, "category", q.category);
        putText(query, "type", q.type);
    } else {
        // A list replaces the single value under the same key.
        putText(query, "categories", q.category);
        putText(query, "types", q.type);
        // The lists must be written after the single values. In the reverse order a single value
        // would overwrite the list under the same key.
        putList(query, "categories", q.categories);
        putList(query, "types", q.types);
        putFlag(query, "hideReplies", q.hideReplies);
    }
    // Exactly one of the two keys is sent, and just for the list of all conversations: "polling"
    // when the query is marked so, otherwise "missedMessages".
    if (list == MessageList::all) query[q.polling ? "polling" : "missedMessages"] = "1";
    return query;
}

void messagesPage(MessageList list, std::string path, const MessagesQuery& q, const std::string* senderUid,
                  RestCompletion completion) {
    // The lambda refers to this function's arguments and moves the path out, so it must run during
    // this call and no more than once.
    ApiConnection::execute(
        LoginGate::required,
        [&] {
            return makeEndPoint(HostKind::apiClient, std::move(path), HTTPMethod::get, freshDefaultHeaders(),
                                std::nullopt, messagesQuery(list, q, senderUid));
        },
        std::move(completion));
}

}  // namespace

void ApiConnection::getMessages(const MessagesQuery& query, RestCompletion completion) {
    messagesPage(MessageList::all, apiPath("/messages"), query, nullptr, std::move(completion));
}

// The polling flag is not set here. The query is passed on unchanged, so the caller must set it
// for the "polling" item to be sent.
void ApiConnection::pollMessages(const MessagesQuery& query, RestCompletion completion) {
    getMessages(query, std::move(completion));
}

void ApiConnection::getThreadMessages(std::optional<std::int64_t> parentMessageId, const MessagesQuery& query,
                                      RestCompletion completion) {
    // Without a parent id the path is built with 0, giving "/messages/0/thread" after the prefix.
    messagesPage(MessageList::thread, apiPath("/messages/%@/thread", {parentMessageId.value_or(0)}), query,
                 nullptr, std::move(completion));
}

void ApiConnection::getUserMessages(const std::string& uid, const MessagesQuery& query,
                                    RestCompletion completion) {
    messagesPage(MessageList::user, apiPath("/users/%@/messages", {uid}), query, nullptr,
                 std::move(completion));
}

void ApiConnection::getGroupMessages(const std::string& guid, const MessagesQuery& query,
                                     RestCompletion completion) {
    messagesPage(MessageList::group, apiPath("/groups/%@/messages", {guid}), query, nullptr,
                 std::move(completion));
}

void ApiConnection::getGroupMessagesByUid(const std::string& guid, const std::string& uid,
                                          const MessagesQuery& query, RestCompletion completion) {
    // The path is the same as for the whole group; the sender travels as the "uid" query item. The
    // pointer refers to the caller's string, which outlives the building of the request.
    messagesPage(MessageList::groupBySender, apiPath("/groups/%@/messages", {guid}), query, &uid,
                 std::move(completion));
}

}  // namespace palvero::detail
