// A list request's life beside its replies: released by the host before its reply, a reply of a
// session that has ended, and two host threads fetching one request at once (run under TSan too).
#include <barrier>
#include <thread>
#include "config/SessionGate.hpp"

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
#include "realtime/RealtimeState.hpp"
#include "requests/PageReply.hpp"

namespace palvero::requests_test {
namespace {

using Strings = std::vector<std::string>;
using test::ChatLists;

class Lifetime : public ListFixture {};

TEST_F(Lifetime, ARequestReleasedBeforeItsReplyCallsNothing) {
    lists.serve("/groups", ChatLists::items(3, "g", ChatLists::group));
    auto request = GroupsRequest::GroupsRequestBuilder(3).build();
    AnswerBox<Group> box;
    auto release = holdLoop();
    request->fetchNext(box.onSuccess(), box.onError());
    ASSERT_TRUE(chat.rest().waitForRequests(1, 20s));
    request.reset();
    release();
    drainLoop();
    // Lets the transport hand over the reply, should it come after the drain.
    platform::shutdownHttpTransport();
    drainLoop();
    EXPECT_EQ(box.now().calls(), 0);
    EXPECT_EQ(cachedGuids(), Strings{});
}

TEST_F(Lifetime, AReplyOfAnEndedSessionReachesNeitherTheCacheNorThePosition) {
    lists.serve("/users", ChatLists::items(3, "u", ChatLists::user));
    auto request = UsersRequest::UsersRequestBuilder(2).build();
    AnswerBox<User> box;
    auto release = holdLoop();
    request->fetchNext(box.onSuccess(), box.onError());
    ASSERT_TRUE(chat.rest().waitForRequests(1, 20s));
    detail::endSession();  // a logout
    release();
    auto answer = box.wait();
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(*answer.error, PalveroException("ERROR_USER_NOT_LOGGED_IN",
                                              "Please log in to Palvero before calling this method"));
    EXPECT_EQ(cachedUids(), Strings{});

    // The request goes on in the new session from where it stood.
    auto next = fetch<User>([&](auto ok, auto fail) { request->fetchNext(ok, fail); });
    EXPECT_EQ(next.page.size(), 2u);
    EXPECT_EQ(pagesAsked("/users"), (Strings{"-", "-"}));
}

/// What a fetch made while another runs answers: nothing, with or without a debug line, or an empty
/// page at once.
struct WhileBusy {
    std::string_view line;
    bool emptyPage = false;
};

/// Two threads call fetchNext on one request at the same moment, while the loop holds the replies:
/// one fetch is sent and answers, the other answers as the list answers a fetch while busy.
class TwoThreads : public ListFixture {
  protected:
    template <class E, class R>
    void race(const std::shared_ptr<R>& request, const std::string& path, WhileBusy busy) {
        const std::size_t nextPrinted = timesPrinted(detail::kFetchNextBusyLine);
        const std::size_t blockedPrinted = timesPrinted(detail::kFetchBlockedBusyLine);
        const std::size_t sentBefore = queries(path).size();
        // One box for both fetches: it counts every callback either of them makes.
        AnswerBox<E> box;
        auto release = holdLoop();
        std::barrier go(2);
        auto caller = [&] {
            go.arrive_and_wait();
            request->fetchNext(box.onSuccess(), box.onError());
        };
        std::thread a(caller), b(caller);
        a.join();
        b.join();
        release();
        const int answers = busy.emptyPage ? 2 : 1;
        box.wait(answers);
        drainLoop();
        EXPECT_EQ(box.now().calls(), answers);
        EXPECT_EQ(box.now().successes, answers);
        EXPECT_EQ(queries(path).size(), sentBefore + 1);
        const bool nextLine = busy.line == detail::kFetchNextBusyLine;
        const bool blockedLine = busy.line == detail::kFetchBlockedBusyLine;
        EXPECT_EQ(timesPrinted(detail::kFetchNextBusyLine), nextPrinted + (nextLine ? 1 : 0));
        EXPECT_EQ(timesPrinted(detail::kFetchBlockedBusyLine), blockedPrinted + (blockedLine ? 1 : 0));
    }
};

TEST_F(TwoThreads, NeverBothStartAFetchOfOneRequest) {
    lists.serve("/users", ChatLists::items(2, "u", ChatLists::user));
    lists.serve("/groups", ChatLists::items(2, "g", ChatLists::group));
    lists.serve("/groups/g1/members", {ChatLists::member("m")});
    lists.serve("/groups/g1/bannedusers", {ChatLists::member("b")});
    lists.serve("/blockedusers", ChatLists::items(40, "x", ChatLists::user));
    lists.serve("/conversations", ChatLists::items(2, "c", ChatLists::conversation));
    const WhileBusy next{detail::kFetchNextBusyLine};
    const WhileBusy emptyPage{.line = {}, .emptyPage = true};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        race<User>(UsersRequest::UsersRequestBuilder().build(), "/users", next);
        race<Group>(GroupsRequest::GroupsRequestBuilder(5).build(), "/groups", next);
        race<GroupMember>(GroupMembersRequest::GroupMembersRequestBuilder("g1").build(), "/groups/g1/members",
                          emptyPage);
        race<GroupMember>(BannedGroupMembersRequest::BannedGroupMembersRequestBuilder("g1").build(),
                          "/groups/g1/bannedusers", emptyPage);
        race<User>(BlockedUserRequest::BlockedUserRequestBuilder().build(), "/blockedusers",
                   WhileBusy{detail::kFetchBlockedBusyLine});
        race<Conversation>(ConversationRequest::ConversationRequestBuilder(5).build(), "/conversations", {});
    }
}

}  // namespace
}  // namespace palvero::requests_test
