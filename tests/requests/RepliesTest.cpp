// What the replies of the list requests do with the cache and the position when a page cannot be read
// in full, when the service refuses it, and at the top of the page numbers.
#include <limits>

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

using Strings = std::vector<std::string>;
using test::ChatLists;

// The uid is a number instead of text. The tests rely on the reader refusing this object both in a
// users page and, further down, in a members page.
const Json kUnreadableUser = {{"uid", 3}, {"name", "three"}};
// The guid is proper text, yet the groups reader is expected to fail on this object. Placed
// between good groups, it shows how far a page was read.
const Json kUnreadableGroup = {{"guid", "g3"}, {"hasJoined", 1}};

// Shared by all the tests here: each queues a faulty page in front of the served list, then looks
// at the outcome, the cache and the page numbers asked for.
class Replies : public ListFixture {
  protected:
    // Only E has to be named by the caller, because R is deduced from the request. That lets one
    // helper drive each kind of list request, as in next<User>(request).
    template <class E, class R>
    Answer<E> next(const std::shared_ptr<R>& request) {
        return fetch<E>([&](auto ok, auto fail) { request->fetchNext(ok, fail); });
    }
};

TEST_F(Replies, UsersAreCachedOnlyWhenTheirWholePageWasRead) {
    lists.serve("/users", ChatLists::items(4, "u", ChatLists::user));
    // A queued page is answered before the served list. The first fetch therefore meets this one,
    // and the second falls through to u1 and u2.
    enqueuePage("/users", ChatLists::page({ChatLists::user("a"), ChatLists::user("b"), kUnreadableUser}, 1, 3, 3));
    auto request = UsersRequest::UsersRequestBuilder(2).build();

    auto refused = next<User>(request);
    EXPECT_EQ(refused.outcome(), "ERROR_JSON_EXCEPTION");
    // "a" and "b" were readable, but nothing of the page may enter the cache, since users are
    // stored only after the last item has been read.
    EXPECT_EQ(cachedUids(), Strings{});

    EXPECT_EQ(next<User>(request).page.size(), 2u);
    EXPECT_EQ(cachedUids(), (Strings{"u1", "u2"}));
    // The refused page did not move the position.
    EXPECT_EQ(pagesAsked("/users"), (Strings{"-", "-"}));
}

TEST_F(Replies, GroupsReadBeforeAnUnreadableOneStayCached) {
    lists.serve("/groups", ChatLists::items(2, "g", ChatLists::group));
    // The unreadable group is third of four. Groups are cached one at a time while reading, so "a"
    // and "b" stay and "d" is never reached.
    enqueuePage("/groups", ChatLists::page({ChatLists::group("a"), ChatLists::group("b"), kUnreadableGroup,
                                            ChatLists::group("d")},
                                           1, 4, 4));
    auto request = GroupsRequest::GroupsRequestBuilder(4).build();
    auto refused = next<Group>(request);
    EXPECT_EQ(refused.outcome(), "ERROR_JSON_EXCEPTION");
    // The failure is reported once for the page, not once for each group left unread.
    EXPECT_EQ(refused.errors, 1);
    EXPECT_EQ(cachedGuids(), (Strings{"a", "b"}));

    // A page whose paging record cannot be read keeps its groups cached too.
    enqueuePage("/groups", Json{{"data", {ChatLists::group("c")}}});
    EXPECT_EQ(next<Group>(request).outcome(), "ERROR_JSON_EXCEPTION");
    // The cache adds up across failed replies: "c" joins the two groups kept from the page before.
    EXPECT_EQ(cachedGuids(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(pagesAsked("/groups"), (Strings{"-", "-"}));
}

TEST_F(Replies, AMembersPageThatWasRefusedIsAskedForAgain) {
    const std::string path = "/groups/g1/members";
    lists.serve(path, ChatLists::items(4, "m", [](const std::string& u) { return ChatLists::member(u); }));
    auto request = GroupMembersRequest::GroupMembersRequestBuilder("g1").setLimit(2).build();
    // Four members at two a page: this good answer moves the position to page 2, where the faulty
    // pages below are met.
    EXPECT_EQ(next<GroupMember>(request).page.size(), 2u);

    // Page 2 comes back with its paging record but a member the reader refuses, then without a list.
    enqueuePage(path, ChatLists::page({ChatLists::member("m3"), kUnreadableUser}, 2, 2, 4));
    EXPECT_EQ(next<GroupMember>(request).outcome(), "ERROR_JSON_EXCEPTION");
    Json noList = ChatLists::page({}, 2, 2, 4);
    // Dropping the list leaves a readable paging record for page 2. The outcome is then "none"
    // instead of an error code, and the position must still not move.
    noList.erase("data");
    enqueuePage(path, noList);
    EXPECT_EQ(next<GroupMember>(request).outcome(), "none");

    auto page2 = next<GroupMember>(request);
    ASSERT_EQ(page2.page.size(), 2u);
    EXPECT_EQ(page2.page[0]->uid(), "m3");
    // Page 2 is asked for three times: for the refused member, for the missing list, and for the
    // good answer that starts with m3.
    EXPECT_EQ(pagesAsked(path), (Strings{"-", "2", "2", "2"}));
}

TEST_F(Replies, BannedMembersWithAnUnreadablePagingRecordAnswerOnlyTheError) {
    lists.serve("/groups/g1/bannedusers", ChatLists::items(2, "b", [](const std::string& u) { return ChatLists::member(u); }));
    // The list is readable and only the paging record is bad, being a number. The member "x" must
    // not be delivered along with the error.
    enqueuePage("/groups/g1/bannedusers", Json{{"data", {ChatLists::member("x")}}, {"meta", {{"pagination", 1}}}});
    auto request = BannedGroupMembersRequest::BannedGroupMembersRequestBuilder("g1").build();
    auto refused = next<GroupMember>(request);  // checks that it answers once
    EXPECT_EQ(refused.outcome(), "ERROR_JSON_EXCEPTION");
    EXPECT_EQ(refused.successes, 0);

    EXPECT_EQ(next<GroupMember>(request).page.size(), 2u);
    EXPECT_EQ(pagesAsked("/groups/g1/bannedusers"), (Strings{"-", "-"}));
}

TEST_F(Replies, AMembersReplyIsReadFromItsPagingRecordAndABannedOneFromItsList) {
    // Neither a list nor a paging record: each list names the first of the two it reads.
    const Json neither = {{"data", 5}};
    // A members reply looks for its paging record first and fails with an error code. A banned
    // members reply looks for its list first, finds the number 5 and ends as "none".
    enqueuePage("/groups/g1/members", neither);
    enqueuePage("/groups/g1/bannedusers", neither);
    auto members = GroupMembersRequest::GroupMembersRequestBuilder("g1").build();
    auto banned = BannedGroupMembersRequest::BannedGroupMembersRequestBuilder("g1").build();
    EXPECT_EQ(next<GroupMember>(members).outcome(), "ERROR_JSON_EXCEPTION");
    EXPECT_EQ(next<GroupMember>(banned).outcome(), "none");
}

TEST_F(Replies, AServiceErrorLeavesTheRequestReadyForTheSamePage) {
    lists.serve("/blockedusers", ChatLists::items(3, "x", ChatLists::user));
    auto request = BlockedUserRequest::BlockedUserRequestBuilder(2).build();
    EXPECT_EQ(next<User>(request).page.size(), 2u);
    // Three users at two a page leave one for page 2, and this error takes the place of that page
    // once.
    chat.rest().enqueue("GET", "", "/v3.0/blockedusers",
                        test::ScriptedResponse::errorEnvelope(500, "ERR_BUSY", "Try again later."));
    auto failed = next<User>(request);
    ASSERT_TRUE(failed.error);
    // Both the code and the message of the service's envelope reach the caller unchanged.
    EXPECT_EQ(*failed.error, PalveroException("ERR_BUSY", "Try again later."));
    EXPECT_EQ(next<User>(request).page.size(), 1u);
    EXPECT_EQ(pagesAsked("/blockedusers"), (Strings{"1", "2", "2"}));
}

TEST_F(Replies, ARefusedListOrPagingRecordLeavesThePosition) {
    struct Case {
        const char* name;
        Json body;
        const char* outcome;
    };
    // One request goes through all the bodies in turn, so a single case that moved the position
    // would show in the pages compared at the end. Broken items in the list give "none", while a
    // bad body, paging record or conversation gives an error code.
    const std::vector<Case> cases = {
        {"data not a list", Json{{"data", {{"uid", "a"}}}}, "none"},
        {"data with a number", Json{{"data", {ChatLists::conversation("a"), 5}}}, "none"},
        {"body an array", Json::array({ChatLists::conversation("a")}), "ERROR_JSON_EXCEPTION"},
        {"paging record without pagination", Json{{"data", {ChatLists::conversation("a")}}, {"meta", Json::object()}},
         "ERROR_JSON_EXCEPTION"},
        {"conversation refused", Json{{"data", {{{"conversationWith", {{"uid", "u"}}}}}}}, "ERROR_JSON_EXCEPTION"},
    };
    lists.serve("/conversations", ChatLists::items(1, "c", ChatLists::conversation));
    auto request = ConversationRequest::ConversationRequestBuilder(5).build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enqueuePage("/conversations", c.body);
        EXPECT_EQ(next<Conversation>(request).outcome(), c.outcome);
    }
    EXPECT_EQ(next<Conversation>(request).page.size(), 1u);
    // Five refused bodies and the good one make six requests, all for page 1.
    EXPECT_EQ(pagesAsked("/conversations"), Strings(cases.size() + 1, "1"));
}

TEST_F(Replies, PagingStopsAtTheTopOfThePageNumbers) {
    constexpr auto kTop = std::numeric_limits<std::int64_t>::max();
    lists.serve("/users", ChatLists::items(4, "u", ChatLists::user));
    // The next page number follows the one in the reply, not a count of fetches: after a reply for
    // kTop - 1 the request asks for kTop.
    enqueuePage("/users", ChatLists::page({ChatLists::user("a")}, kTop - 1, 1, 4));
    // Adding one to kTop would overflow the signed 64-bit number, so this reply has to end the
    // list.
    enqueuePage("/users", ChatLists::page({ChatLists::user("b")}, kTop, 1, 4));
    auto request = UsersRequest::UsersRequestBuilder(1).build();
    EXPECT_EQ(next<User>(request).page.size(), 1u);
    EXPECT_EQ(next<User>(request).page.size(), 1u);
    // No page follows the last one: the list has ended.
    auto after = next<User>(request);
    EXPECT_EQ(after.successes, 1);
    EXPECT_TRUE(after.page.empty());
    EXPECT_TRUE(after.beforeReturn);
    // Two requests for three fetches: the last was answered without the service, which still had
    // users to give.
    EXPECT_EQ(pagesAsked("/users"), (Strings{"-", std::to_string(kTop)}));
}

}  // namespace
}  // namespace palvero::requests_test
