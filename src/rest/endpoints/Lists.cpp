// One page of users, groups, group members, banned members, conversations or blocked users: the
// filters become query items of a GET on the client host.
#include "model/DebugLog.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

// Common route of the list operations. makeQuery and the filters it reads are borrowed by
// reference, so the query has to be built before execute returns; only the completion may be kept
// for later. The path is moved out, so the builder can run once only.
void listPage(std::string path, const std::function<Json()>& makeQuery, RestCompletion completion) {
    ApiConnection::execute(
        LoginGate::required,
        [&] {
            return makeEndPoint(HostKind::apiClient, std::move(path), HTTPMethod::get, freshDefaultHeaders(),
                                std::nullopt, makeQuery());
        },
        std::move(completion));
}

// Numbers are written as texts because they become query items. Page 0 means "no page given" and
// is left out: limit 30 with page 0 gives per_page "30" alone, with page 2 also page "2". The
// limit is sent unchecked.
Json pageQuery(std::int64_t limit, std::int64_t page) {
    Json query = Json::object();
    query["per_page"] = std::to_string(limit);
    if (page != 0) query["page"] = std::to_string(page);
    return query;
}

}  // namespace

void ApiConnection::getUsers(const UsersQuery& q, RestCompletion completion) {
    listPage(
        apiPath("/users"),
        [&] {
            Json query = pageQuery(q.limit, q.page);
            // A cursor of 0 stands for none. A whole number keeps a decimal part here, so 42 is
            // sent as "42.0".
            if (q.cursor != 0) query["cursor"] = shortestDecimal(q.cursor);
            putText(query, "searchKey", q.searchKey);
            // A status without a text would come out empty, and putText then leaves the key out.
            if (q.status) putText(query, "status", std::string(toString(*q.status)));
            putText(query, "roles", q.role);
            // Shares the key "roles" with the single role above, and the order decides: role "a"
            // with roles {"b","c"} sends "b,c", while an absent or empty list leaves "a" in place.
            // Swapping the two lines would let the single role win.
            putList(query, "roles", q.roles);
            putList(query, "tags", q.tags);
            // A false flag is left out of the query, not sent as "0", so the service sees no
            // difference between false and unset.
            putFlag(query, "hideBlockedUsers", q.hideBlockedUsers);
            putFlag(query, "friendsOnly", q.friendsOnly);
            putFlag(query, "withTags", q.withTags);
            putList(query, "uids", q.uids);
            return query;
        },
        std::move(completion));
}

void ApiConnection::getGroups(const GroupsQuery& q, RestCompletion completion) {
    listPage(
        apiPath("/groups"),
        [&] {
            Json query = pageQuery(q.limit, q.page);
            // Written with std::to_string, whose text for a whole number differs from the
            // shortestDecimal text used for the users' cursor. The two are not interchangeable.
            if (q.cursor != 0) query["cursor"] = std::to_string(q.cursor);
            putText(query, "searchKey", q.searchKey);
            putList(query, "tags", q.tags);
            putFlag(query, "withTags", q.withTags);
            putFlag(query, "hasJoined", q.joinedOnly);
            return query;
        },
        std::move(completion));
}

void ApiConnection::getGroupMembers(const std::string& guid, const GroupMembersQuery& q,
                                    RestCompletion completion) {
    // The guid fills the path and is never a query item; the cursor has the same text form as in
    // getGroups.
    listPage(
        apiPath("/groups/%@/members", {guid}),
        [&] {
            Json query = pageQuery(q.limit, q.page);
            if (q.cursor != 0) query["cursor"] = std::to_string(q.cursor);
            putText(query, "searchKey", q.searchKey);
            putList(query, "scopes", q.scopes);
            return query;
        },
        std::move(completion));
}

void ApiConnection::getBannedGroupMembers(const std::string& guid, const BannedGroupMembersQuery& q,
                                          RestCompletion completion) {
    listPage(
        apiPath("/groups/%@/bannedusers", {guid}),
        [&] {
            Json query = pageQuery(q.limit, q.page);
            // Uses the decimal cursor text of getUsers, not the form used by getGroupMembers,
            // although both lists belong to a group.
            if (q.cursor != 0) query["cursor"] = shortestDecimal(q.cursor);
            putText(query, "searchKey", q.searchKey);
            return query;
        },
        std::move(completion));
}

void ApiConnection::getConversations(const ConversationsQuery& q, RestCompletion completion) {
    listPage(
        apiPath("/conversations"),
        [&] {
            Json query = pageQuery(q.limit, q.page);
            // A conversation type other than user or group, or none at all, leaves the key out, so
            // the query does not narrow by type.
            if (q.conversationType == PalveroTypes::ConversationType::user)
                query["conversationType"] = "user";
            if (q.conversationType == PalveroTypes::ConversationType::group)
                query["conversationType"] = "group";
            // The one list query that sends a false flag.
            query["withUserAndGroupTags"] = q.withUserAndGroupTags ? "1" : "0";
            debugLog("conversations query:", query.dump(), "withUserAndGroupTags:", q.withUserAndGroupTags);
            return query;
        },
        std::move(completion));
}

void ApiConnection::getBlockedUsers(const BlockedUsersQuery& q, RestCompletion completion) {
    listPage(
        apiPath("/blockedusers"),
        [&] {
            Json query = pageQuery(q.limit, q.page);
            // Without a direction, or with one that has no text, the key is left out and only the
            // paging items are sent.
            if (q.direction) putText(query, "direction", std::string(toString(*q.direction)));
            return query;
        },
        std::move(completion));
}

}  // namespace palvero::detail
