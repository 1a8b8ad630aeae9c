// Each list request paging through three pages of the loopback chat service: the first page asked
// for by the request's own start, each next one as the page after the one the service named, and what
// an empty page does to the position.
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

// Turns the pages of a request into lists of ids, so that a whole run can be compared in one
// expectation. An empty page becomes an empty list and a failed fetch a list with one "error:"
// entry, which keeps the two apart.
class Paging : public ListFixture {
  protected:
    template <class E>
    static Strings ids(const Answer<E>& answer) {
        Strings out;
        for (const auto& e : answer.page) {
            // The choice is made at compile time and the other branches are dropped for that E, so
            // an entity needs just the accessor of its own branch. Users and group members share
            // the last one. A missing conversation id or uid shows up as an empty string.
            if constexpr (std::is_same_v<E, Group>)
                out.push_back(e->guid());
            else if constexpr (std::is_same_v<E, Conversation>)
                out.push_back(e->conversationId().value_or(""));
            else
                out.push_back(e->uid().value_or(""));
        }
        return out;
    }
    /// Fetches `times` pages with `next` and gives the ids of each, "error:<code>" for an error.
    template <class E, class R>
    std::vector<Strings> pages(R& request, int times) {
        std::vector<Strings> out;
        for (int i = 0; i < times; ++i) {
            // E has to be named by the caller, because nothing in the arguments tells it; R is
            // deduced from the request.
            auto answer = fetch<E>([&](auto ok, auto fail) { request->fetchNext(ok, fail); });
            out.push_back(answer.successes ? ids(answer) : Strings{"error:" + answer.outcome()});
        }
        return out;
    }
};

TEST_F(Paging, UsersSendTheirFiltersAndAskForTheSamePageAfterAnEmptyOne) {
    // Five users at two a page give 2, 2 and 1, then empty pages. The loopback service does not
    // apply the filters: all five come back although setUIDs names u1 and u9, so the filters are
    // checked through the query alone.
    lists.serve("/users", test::ChatLists::items(5, "u", test::ChatLists::user));
    auto request = UsersRequest::UsersRequestBuilder(2)
                       .setStatus(PalveroTypes::UserStatus::available)
                       .setSearchKeyword("  an \n")
                       .setRole(" admin ")
                       .setRoles({"mod"})
                       .setTags({"t1", "t2"})
                       .hideBlockedUsers(true)
                       .friendsOnly(true)
                       .withTags(true)
                       .setUIDs({"u1", "u9"})
                       .build();

    EXPECT_EQ((pages<User>(request, 5)),
              (std::vector<Strings>{{"u1", "u2"}, {"u3", "u4"}, {"u5"}, {}, {}}));
    // The fourth page was empty: the fifth fetch asks for it again.
    EXPECT_EQ(pagesAsked("/users"), (Strings{"-", "2", "3", "4", "4"}));
    // There is no page entry: the first fetch leaves the number out, which pagesAsked shows as
    // "-". The keyword loses its outer white space. With both a role list and a single role set,
    // the role follows the list as it was given, so "mod" and " admin " make "mod, admin ".
    const Items expected{{"per_page", "2"},     {"status", "available"}, {"searchKey", "an"},
                         {"roles", "mod, admin "}, {"tags", "t1,t2"},     {"hideBlockedUsers", "1"},
                         {"friendsOnly", "1"},  {"withTags", "1"},       {"uids", "u1,u9"}};
    auto first = queries("/users").front();
    EXPECT_EQ(first, expected);
}

// With no role list the single role is trimmed, tab included. The builder gets no page size here,
// and 30 is sent.
TEST_F(Paging, UsersWithASingleRoleSendItTrimmed) {
    lists.serve("/users", test::ChatLists::items(1, "u", test::ChatLists::user));
    auto request = UsersRequest::UsersRequestBuilder().setRole(" admin\t").build();
    EXPECT_EQ((pages<User>(request, 1)), (std::vector<Strings>{{"u1"}}));
    EXPECT_EQ(queries("/users").front(), (Items{{"per_page", "30"}, {"roles", "admin"}}));
}

TEST_F(Paging, GroupsSendTheirFiltersAndKeepThePositionAfterAnEmptyPage) {
    lists.serve("/groups", test::ChatLists::items(5, "g", test::ChatLists::group));
    auto request = GroupsRequest::GroupsRequestBuilder(2)
                       .setSearchKeyword(" te ")
                       .setJoinedOnly(true)
                       .withTags(true)
                       .setTags({"a", "b"})
                       .build();
    // The short third page does not end this list: page 4 is still asked for, comes back empty,
    // and is then asked for again.
    EXPECT_EQ((pages<Group>(request, 5)),
              (std::vector<Strings>{{"g1", "g2"}, {"g3", "g4"}, {"g5"}, {}, {}}));
    EXPECT_EQ(pagesAsked("/groups"), (Strings{"-", "2", "3", "4", "4"}));
    EXPECT_EQ(queries("/groups").front(), (Items{{"per_page", "2"},
                                                  {"searchKey", "te"},
                                                  {"hasJoined", "1"},
                                                  {"withTags", "1"},
                                                  {"tags", "a,b"}}));
}

TEST_F(Paging, MembersMoveOnAfterAnEmptyPage) {
    // The path is registered in its encoded form. A plain slash from the id "g/1" would split it
    // into two path segments.
    lists.serve("/groups/g%2F1/members", {test::ChatLists::member("a", "admin"), test::ChatLists::member("b"),
                                          test::ChatLists::member("c")});
    auto request = GroupMembersRequest::GroupMembersRequestBuilder(" g/1 ")
                       .setLimit(2)
                       .setSearchKeyword(" x ")
                       .setScopes({"admin", "participant"})
                       .build();
    // Three members at two a page fill page 1 and half of page 2. Page 3 is empty, yet the fourth
    // fetch asks for page 4, where the users and groups lists would repeat the empty page.
    auto answers = pages<GroupMember>(request, 4);
    EXPECT_EQ(answers, (std::vector<Strings>{{"a", "b"}, {"c"}, {}, {}}));
    // The group id is trimmed and percent-encoded into the path; an empty page still moves on.
    EXPECT_EQ(pagesAsked("/groups/g%2F1/members"), (Strings{"-", "2", "3", "4"}));
    EXPECT_EQ(queries("/groups/g%2F1/members").front(),
              (Items{{"per_page", "2"}, {"searchKey", "x"}, {"scopes", "admin,participant"}}));
}

TEST_F(Paging, BannedMembersMoveOnAfterAnEmptyPageAndKeepTheGroupIdAsGiven) {
    // The lambda is needed because member takes an optional second argument, and a default
    // argument is lost when a function is passed as a pointer.
    lists.serve("/groups/%20g1/bannedusers", test::ChatLists::items(3, "b", [](const std::string& uid) {
                    return test::ChatLists::member(uid);
                }));
    // The space in " g1" stays and reaches the path as %20, unlike in the members request, which
    // trims its id. The keyword "b " is trimmed all the same.
    auto request =
        BannedGroupMembersRequest::BannedGroupMembersRequestBuilder(" g1").setLimit(2).setSearchKeyword("b ").build();
    EXPECT_EQ((pages<GroupMember>(request, 4)), (std::vector<Strings>{{"b1", "b2"}, {"b3"}, {}, {}}));
    EXPECT_EQ(pagesAsked("/groups/%20g1/bannedusers"), (Strings{"-", "2", "3", "4"}));
    EXPECT_EQ(queries("/groups/%20g1/bannedusers").front(), (Items{{"per_page", "2"}, {"searchKey", "b"}}));
}

/// A fetch of a members or banned members list while another one runs: it answers an empty page at
/// once, sends nothing and leaves the running fetch its busy mark and the move of the position.
class WhileBusy : public ListFixture {
  protected:
    // The order of the steps matters: hold the loop, start a fetch, wait until the service has it,
    // make the busy fetches, and only then let the loop go on. Four members at two a page leave a
    // full second page for the last fetch.
    template <class R>
    void answersAnEmptyPageAtOnce(const std::shared_ptr<R>& request, const std::string& path) {
        lists.serve(path, test::ChatLists::items(4, "m", [](const std::string& u) { return test::ChatLists::member(u); }));
        AnswerBox<GroupMember> running;
        // Keeps the first reply from being handled until release is called. Otherwise it could
        // arrive before the busy fetches, which would then be sent as ordinary ones.
        auto release = holdLoop();
        request->fetchNext(running.onSuccess(), running.onError());
        // Makes sure that the first fetch has really reached the service before the others are
        // tried.
        ASSERT_TRUE(chat.rest().waitForRequests(1, 20s));

        // Twice: the first busy answer must leave the mark set, or the second fetch would be sent.
        std::vector<AnswerBox<GroupMember>> busy(2);
        for (auto& box : busy) {
            request->fetchNext(box.onSuccess(), box.onError());
            // Marks the moment fetchNext came back, so that beforeReturn can tell an answer given
            // inside the call from a later one.
            box.returned();
        }
        release();
        EXPECT_EQ(running.wait().page.size(), 2u);
        // Lets work still queued on the loop run first, so that a second, late answer to a busy
        // fetch would show up in the counts below.
        drainLoop();
        for (auto& box : busy) {
            const Answer<GroupMember> answer = box.now();
            EXPECT_EQ(answer.calls(), 1);
            // Being busy is reported as a success with no members, not as an error, so a caller
            // cannot tell it from an empty page.
            EXPECT_EQ(answer.successes, 1);
            EXPECT_TRUE(answer.page.empty());
            EXPECT_TRUE(answer.beforeReturn);
        }
        EXPECT_EQ(running.now().calls(), 1);

        // The reply in flight moved the position: the next fetch asks for the page after it.
        auto next = fetch<GroupMember>([&](auto ok, auto fail) { request->fetchNext(ok, fail); });
        EXPECT_EQ(next.page.size(), 2u);
        // Two requests for four fetches: the busy ones sent nothing, and the position moved by one
        // page, not by three.
        EXPECT_EQ(pagesAsked(path), (Strings{"-", "2"}));
    }
};

TEST_F(WhileBusy, MembersAnswerAnEmptyPageAtOnce) {
    // The limit of 2 is part of what the helper expects, since it checks for two members in both
    // the first and the second page.
    answersAnEmptyPageAtOnce(GroupMembersRequest::GroupMembersRequestBuilder("g1").setLimit(2).build(),
                             "/groups/g1/members");
}

TEST_F(WhileBusy, BannedMembersAnswerAnEmptyPageAtOnce) {
    answersAnEmptyPageAtOnce(BannedGroupMembersRequest::BannedGroupMembersRequestBuilder("g1").setLimit(2).build(),
                             "/groups/g1/bannedusers");
}

// Both directions share one position and move it forward: fetchPrevious after pages 1 and 2 asks
// for page 3. That page holds one user where two were asked for, which ends the list, and later
// fetches either way answer an empty page without a request.
TEST_F(Paging, BlockedUsersEndAtTheFirstShortPageInEitherDirection) {
    lists.serve("/blockedusers", test::ChatLists::items(5, "x", test::ChatLists::user));
    auto request = BlockedUserRequest::BlockedUserRequestBuilder(2)
                       .setDirection(PalveroTypes::Blocked::both)
                       .build();
    // The pages helper calls fetchNext, so the other direction needs its own fetch; the result has
    // the same form and can join the same list.
    auto previous = [&] {
        auto answer = fetch<User>([&](auto ok, auto fail) { request->fetchPrevious(ok, fail); });
        return answer.successes ? ids(answer) : Strings{"error:" + answer.outcome()};
    };
    auto answers = pages<User>(request, 2);
    answers.push_back(previous());
    answers.push_back(previous());
    answers.push_back(pages<User>(request, 1).front());
    EXPECT_EQ(answers, (std::vector<Strings>{{"x1", "x2"}, {"x3", "x4"}, {"x5"}, {}, {}}));
    // The short third page ended the list: nothing more is asked for.
    EXPECT_EQ(pagesAsked("/blockedusers"), (Strings{"1", "2", "3"}));
    // Unlike the users list, this one sends its first page number. The direction is sent because
    // it was set; the next test sets none and expects none.
    EXPECT_EQ(queries("/blockedusers").front(), (Items{{"per_page", "2"}, {"page", "1"}, {"direction", "both"}}));
}

TEST_F(Paging, BlockedUsersOfThirtyAndAnEmptyPageEndTheList) {
    // Exactly one full page. Thirty out of thirty does not show that the list is over, so page 2
    // is still asked for; it comes back empty and ends the list, and the third fetch sends
    // nothing.
    lists.serve("/blockedusers", test::ChatLists::items(30, "x", test::ChatLists::user));
    auto request = BlockedUserRequest::BlockedUserRequestBuilder().build();
    auto answers = pages<User>(request, 3);
    EXPECT_EQ(answers[0].size(), 30u);
    EXPECT_EQ(answers[1], Strings{});
    EXPECT_EQ(answers[2], Strings{});
    EXPECT_EQ(pagesAsked("/blockedusers"), (Strings{"1", "2"}));
    EXPECT_EQ(queries("/blockedusers").front(), (Items{{"per_page", "30"}, {"page", "1"}}));
}

TEST_F(Paging, ConversationsStartAtPageOneAndKeepThePositionAfterAnEmptyPage) {
    lists.serve("/conversations", test::ChatLists::items(5, "c", test::ChatLists::conversation));
    auto request = ConversationRequest::ConversationRequestBuilder(2)
                       .setConversationType(PalveroTypes::ConversationType::group)
                       .withUserAndGroupTags(true)
                       .build();
    // The ids are those of user conversations although the type is group: the service does not
    // filter, so the type is checked in the query alone.
    EXPECT_EQ((pages<Conversation>(request, 5)),
              (std::vector<Strings>{{"me_user_c1", "me_user_c2"}, {"me_user_c3", "me_user_c4"}, {"me_user_c5"}, {}, {}}));
    // The first page is named as 1 instead of being left out. The empty page 4 does not move the
    // position, so it is asked for twice.
    EXPECT_EQ(pagesAsked("/conversations"), (Strings{"1", "2", "3", "4", "4"}));
    EXPECT_EQ(queries("/conversations").front(), (Items{{"per_page", "2"},
                                                         {"page", "1"},
                                                         {"conversationType", "group"},
                                                         {"withUserAndGroupTags", "1"}}));
}

TEST_F(Paging, ConversationsOfBothKindsSendNoType) {
    lists.serve("/conversations", test::ChatLists::items(1, "c", test::ChatLists::conversation));
    auto request = ConversationRequest::ConversationRequestBuilder(10).build();
    auto answer = fetch<Conversation>([&](auto ok, auto fail) { request->fetchNext(ok, fail); });
    // Must hold before the first conversation is read below.
    ASSERT_EQ(answer.page.size(), 1u);
    // The cast gives null unless the other side of the conversation was really built as a User.
    EXPECT_TRUE(std::dynamic_pointer_cast<User>(answer.page[0]->conversationWith()));
    // With no type set, the conversationType entry is left out altogether, while the tags switch
    // is sent as 0 even though it was not set.
    EXPECT_EQ(queries("/conversations").front(),
              (Items{{"per_page", "10"}, {"page", "1"}, {"withUserAndGroupTags", "0"}}));
}

}  // namespace
}  // namespace palvero::requests_test
