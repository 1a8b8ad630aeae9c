// The checks a list request makes before it asks for a page, across the six classes: the page size
// at its bounds, the group id, their order, and the default sizes of the builders.
#include "ListFixture.hpp"
#include "palvero/model/Conversation.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/GroupMember.hpp"
#include "palvero/model/User.hpp"
#include "palvero/requests/BannedGroupMembersRequest.hpp"
#include "palvero/requests/BlockedUserRequest.hpp"
#include "palvero/requests/ConversationRequest.hpp"
#include "palvero/requests/GroupMembersRequest.hpp"
#include "palvero/requests/GroupsRequest.hpp"
#include "palvero/requests/UsersRequest.hpp"

namespace palvero::requests_test {
namespace {

class LimitChecks : public ListFixture {
  public:
    /// One fetchNext of `request`, its answer without the page.
    template <class E, class R>
    Answer<AppEntity> fetchOnce(const std::shared_ptr<R>& request) {
        auto a = fetch<E>([&](auto ok, auto fail) { request->fetchNext(ok, fail); });
        Answer<AppEntity> out;
        out.successes = a.successes;
        out.errors = a.errors;
        out.error = a.error;
        out.beforeReturn = a.beforeReturn;
        return out;
    }
};

/// One fetch of a request built with `limit` (none: the builder's default) for the group `guid`.
using Run =
    std::function<Answer<AppEntity>(LimitChecks&, std::optional<std::int64_t> limit, const std::string& guid)>;

struct Kind {
    const char* name;
    /// The path the request reads, for the group "g".
    const char* path;
    Run run;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"users", "/users",
         [](LimitChecks& f, std::optional<std::int64_t> limit, const std::string&) {
             auto b = limit ? UsersRequest::UsersRequestBuilder(*limit) : UsersRequest::UsersRequestBuilder();
             return f.fetchOnce<User>(b.build());
         }},
        {"groups", "/groups",
         [](LimitChecks& f, std::optional<std::int64_t> limit, const std::string&) {
             return f.fetchOnce<Group>(
                 GroupsRequest::GroupsRequestBuilder(limit.value_or(30)).build());
         }},
        {"members", "/groups/g/members",
         [](LimitChecks& f, std::optional<std::int64_t> limit, const std::string& guid) {
             GroupMembersRequest::GroupMembersRequestBuilder b(guid);
             if (limit) b.setLimit(*limit);
             return f.fetchOnce<GroupMember>(b.build());
         }},
        {"banned", "/groups/g/bannedusers",
         [](LimitChecks& f, std::optional<std::int64_t> limit, const std::string& guid) {
             BannedGroupMembersRequest::BannedGroupMembersRequestBuilder b(guid);
             if (limit) b.setLimit(*limit);
             return f.fetchOnce<GroupMember>(b.build());
         }},
        {"blocked", "/blockedusers",
         [](LimitChecks& f, std::optional<std::int64_t> limit, const std::string&) {
             auto b = limit ? BlockedUserRequest::BlockedUserRequestBuilder(*limit)
                            : BlockedUserRequest::BlockedUserRequestBuilder();
             return f.fetchOnce<User>(b.build());
         }},
        {"conversations", "/conversations",
         [](LimitChecks& f, std::optional<std::int64_t> limit, const std::string&) {
             return f.fetchOnce<Conversation>(
                 ConversationRequest::ConversationRequestBuilder(limit.value_or(30)).build());
         }},
    };
    return all;
}

const Kind& kind(std::string_view name) {
    for (const Kind& k : kinds())
        if (k.name == name) return k;
    throw std::logic_error("no such kind");
}

struct Row {
    const char* kind;
    std::optional<std::int64_t> limit;
    std::string guid;
    /// "" when the page is asked for (then with `limit` as its size, 30 for none).
    const char* code;
    const char* description = nullptr;
};

constexpr const char* kNegative =
    "The parameter specifies an invalid negative number. Its value should be a positive number.";

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Kind& k : kinds()) {
        const std::int64_t max = std::string_view(k.name) == "conversations" ? 50 : 100;
        const char* exceeded = max == 50 ? "Limit Exceeded Max limit of 50" : "Limit Exceeded Max limit of 100";
        out.push_back({k.name, -1, "g", "ERROR_INVALID_LIMIT", kNegative});
        out.push_back({k.name, 0, "g", "ERROR_INVALID_LIMIT", kNegative});
        out.push_back({k.name, 1, "g", ""});
        out.push_back({k.name, max, "g", ""});
        out.push_back({k.name, max + 1, "g", "ERROR_LIMIT_EXCEEDED", exceeded});
    }
    // The builders' own sizes.
    for (const char* k : {"users", "members", "banned", "blocked"}) out.push_back({k, std::nullopt, "g", ""});
    // The members list checks the size first, then its trimmed group id.
    out.push_back({"members", 0, "  ", "ERROR_INVALID_LIMIT"});
    out.push_back({"members", 101, "", "ERROR_LIMIT_EXCEEDED"});
    out.push_back({"members", 5, " \n", "ERROR_INVALID_GUID", "Please provide a valid GUID"});
    // The banned list checks its group id as given first, then the size.
    out.push_back({"banned", 0, "", "ERROR_BLANK_GUID", "GUID cannot be blank. Please provide a valid GUID"});
    out.push_back({"banned", 101, "", "ERROR_BLANK_GUID"});
    return out;
}

TEST_F(LimitChecks, AcrossTheClasses) {
    for (const Kind& k : kinds()) lists.serve(k.path, {});
    for (const Row& row : rows()) {
        SCOPED_TRACE(std::string(row.kind) + " limit " + (row.limit ? std::to_string(*row.limit) : "default") +
                     " guid '" + row.guid + "'");
        const std::size_t before = chat.rest().requestCount();
        // Twice: a refused fetch leaves the request as it was, ready to refuse again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Answer<AppEntity> answer = kind(row.kind).run(*this, row.limit, row.guid);
            EXPECT_EQ(answer.outcome(), row.code);
            if (*row.code) {
                EXPECT_TRUE(answer.beforeReturn);
                if (row.description) {
                    EXPECT_EQ(answer.error->errorDescription(), row.description);
                }
            }
        }
        if (*row.code) {
            EXPECT_EQ(chat.rest().requestCount(), before);
        } else {
            auto sent = queries(kind(row.kind).path);
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back().at("per_page"), std::to_string(row.limit.value_or(30)));
        }
    }
}

TEST_F(LimitChecks, BannedMembersSendAGroupIdOfBlanksPercentEncoded) {
    lists.serve("/groups/%20%20/bannedusers", {test::ChatLists::member("b1")});
    auto answer = kind("banned").run(*this, 5, "  ");
    EXPECT_EQ(answer.outcome(), "");
    EXPECT_EQ(queries("/groups/%20%20/bannedusers").size(), 1u);
}

}  // namespace
}  // namespace palvero::requests_test
