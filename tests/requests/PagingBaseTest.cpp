// The paging base that the list requests share: the idle/busy switch and the position, the page-size
// check, the reading of a reply and the end of the page numbers.
#include <gtest/gtest.h>
#include "config/SessionGate.hpp"

#include <atomic>
#include <barrier>
#include <limits>
#include <thread>
#include <vector>

#include "model/PagingRecords.hpp"
#include "palvero/model/User.hpp"
#include "realtime/RealtimeState.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"
#include "requests/PageReply.hpp"
#include "requests/PagingState.hpp"

using namespace palvero;
using namespace palvero::detail;

namespace {

// The highest page number the type can hold, where adding one would overflow.
constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();

// Walks through idle, busy and idle again; the position is seen only in the next ticket or after a
// finish.
TEST(PagingState, StartsOneFetchAtATimeAndMovesOnlyWhenItEnds) {
    PagingState state(PagePosition{.nextPage = 1});
    auto first = state.tryStart();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->position.nextPage, 1);
    EXPECT_EQ(state.phase(), PagingState::Phase::busy);
    // While a fetch is busy, tryStart gives no ticket, so two replies cannot both move the
    // position.
    EXPECT_FALSE(state.tryStart());

    // The function passed to finish edits the position as part of ending the fetch, so the next
    // ticket already carries page 2.
    state.finish([](PagePosition& p) { p.nextPage = 2; });
    EXPECT_EQ(state.phase(), PagingState::Phase::idle);
    auto second = state.tryStart();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->position.nextPage, 2);

    // A finish without a function ends the fetch and leaves the position alone: page 2 would be
    // asked for again.
    state.finish();
    EXPECT_EQ(state.position(), (PagePosition{.nextPage = 2}));
}

// One round may miss the overlap, so the race is run 200 times, each with a fresh state.
TEST(PagingState, TwoThreadsNeverBothStartAFetch) {
    for (int round = 0; round < 200; ++round) {
        PagingState state;
        std::atomic<int> started{0};
        // Holds each thread until both have arrived, which makes the two tryStart calls overlap as
        // closely as possible.
        std::barrier go(2);
        auto racer = [&] {
            go.arrive_and_wait();
            // Neither thread calls finish, so the loser cannot start after the winner; the count
            // must be 1 whatever the timing.
            if (state.tryStart()) ++started;
        };
        std::thread a(racer), b(racer);
        a.join();
        b.join();
        ASSERT_EQ(started.load(), 1) << "round " << round;
    }
}

TEST(PagingState, AReplyOfAnEndedSessionIsKnownAsSuch) {
    PagingState state;
    auto ticket = state.tryStart();
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(PagingState::isCurrentSession(*ticket));
    // The call takes no PagingState: the session lives outside it, and the ticket is compared with
    // whatever session is current when asked.
    detail::endSession();  // a logout
    EXPECT_FALSE(PagingState::isCurrentSession(*ticket));
}

TEST(PageLimit, AcceptsOneToMaxAndNamesTheMaxAboveIt) {
    const PageLimit rule{.max = 50};
    struct Case {
        std::int64_t limit;
        const char* code;  // none: accepted
    };
    // The cases sit on both sides of each bound: 0 and 1 at the lower end, 50 and 51 at the upper.
    // The smallest integer must count as invalid, like -1.
    for (const Case& c : {Case{-1, "ERROR_INVALID_LIMIT"}, Case{0, "ERROR_INVALID_LIMIT"}, Case{1, nullptr},
                          Case{50, nullptr}, Case{51, "ERROR_LIMIT_EXCEEDED"},
                          Case{std::numeric_limits<std::int64_t>::min(), "ERROR_INVALID_LIMIT"}}) {
        SCOPED_TRACE(c.limit);
        auto error = rule.check(c.limit);
        // Must stop the case on a mismatch: an error where none is expected would go on to be
        // compared with a null code.
        ASSERT_EQ(error.has_value(), c.code != nullptr);
        if (error) {
            EXPECT_EQ(error->errorCode(), c.code);
        }
    }
    EXPECT_EQ(rule.check(51)->errorDescription(), "Limit Exceeded Max limit of 50");
    EXPECT_EQ(rule.check(0)->errorDescription(),
              "The parameter specifies an invalid negative number. Its value should be a positive number.");
    // A rule's own text replaces the default one for limits below one; the maximum is left at its
    // default here.
    EXPECT_EQ(PageLimit{.invalidText = "Please provide valid limit"}.check(-3)->errorDescription(),
              "Please provide valid limit");
}

// The same position is carried through all three steps, and each comparison covers the whole
// record, so an early change of hasMore would fail too.
TEST(AdvancePast, NamesThePageAfterTheServicesAndStopsAtTheTopOfTheRange) {
    PagePosition p;
    advancePast(p, 1);
    EXPECT_EQ(p, (PagePosition{.nextPage = 2}));
    // The last page that still has a successor: kTop - 1 leads to kTop.
    advancePast(p, kTop - 1);
    EXPECT_EQ(p, (PagePosition{.nextPage = kTop}));
    // There is no number after kTop, so the position stays there and hasMore turns false instead
    // of the sum overflowing.
    advancePast(p, kTop);
    EXPECT_EQ(p, (PagePosition{.nextPage = kTop, .hasMore = false}));
}

// There are three outcomes: a list, no list and no error (an object whose data is missing or of
// another shape), and an error for a body that is not a JSON object.
TEST(ListReply, ReadsTheDataListOnlyWhenItIsAListOfObjects) {
    struct Case {
        const char* body;
        bool list;
        const char* errorCode;  // none: no error
    };
    // An empty list still counts as a list, while a single entry that is not an object, as in
    // [{"a":1},2], voids the whole list.
    for (const Case& c :
         {Case{R"({"data":[{"a":1},{}]})", true, nullptr}, Case{R"({"data":[]})", true, nullptr},
          Case{R"({"meta":{}})", false, nullptr}, Case{R"({"data":{"a":1}})", false, nullptr},
          Case{R"({"data":[{"a":1},2]})", false, nullptr}, Case{R"({"data":null})", false, nullptr},
          Case{R"([{"a":1}])", false, "ERROR_JSON_EXCEPTION"},
          Case{R"({"data":[)", false, "ERROR_JSON_EXCEPTION"}}) {
        SCOPED_TRACE(c.body);
        ListReply reply(c.body);
        auto data = reply.dataList();
        EXPECT_EQ(data.value != nullptr, c.list);
        ASSERT_EQ(data.error.has_value(), c.errorCode != nullptr);
        if (data.error) {
            EXPECT_EQ(data.error->errorCode(), c.errorCode);
            EXPECT_FALSE(data.error->errorDescription().empty());
        }
    }
}

TEST(ListReply, ReadsThePagingRecordFromTheSameBody) {
    ListReply good(R"({"data":[],"meta":{"pagination":{"total":9,"count":3,"per_page":3,"current_page":2,
                    "total_pages":3},"cursor":{"affix":"append"}}})");
    auto meta = good.pagingRecord<Meta>();
    ASSERT_TRUE(meta.value) << meta.error->errorDescription();
    EXPECT_EQ(meta.value->meta.pagination.currentPage, 2);

    // The reply is a temporary that is gone after this statement, so the result has to hold its
    // error by itself.
    auto unparsed = ListReply(R"({"meta":)").pagingRecord<Meta>();
    ASSERT_TRUE(unparsed.error);
    EXPECT_FALSE(unparsed.error->errorDescription().empty());

    ListReply noMeta(R"({"data":[]})");
    auto missing = noMeta.pagingRecord<Meta>();
    EXPECT_FALSE(missing.value);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->errorCode(), "ERROR_JSON_EXCEPTION");
    EXPECT_FALSE(missing.error->errorDescription().empty());

    // This body has no cursor; the conversations' record must be readable from the pagination
    // alone.
    ListReply conversations(R"({"data":[],"meta":{"pagination":{"total":1,"count":1,"per_page":1,
                             "current_page":1,"total_pages":1}}})");
    EXPECT_TRUE(conversations.pagingRecord<ConversationInfo::Meta>().value);
}

TEST(ReadPage, StopsAtTheFirstRefusedObjectWithItsError) {
    const Json list =
        Json::parse(R"([{"uid":"a","name":"A"},{"uid":"b","name":"B"},{"uid":3},{"uid":"d","name":"D"}])");
    // The third entry has a number as uid and is refused. The two before it are kept, and the
    // valid fourth is not added.
    auto page = readPage<User>(list, [](const Json& o) { return User::userFromJSON(&o); });
    EXPECT_TRUE(page.refused);
    ASSERT_EQ(page.entities.size(), 2u);
    EXPECT_EQ(page.entities[1]->uid(), "b");
    ASSERT_TRUE(page.error);
    EXPECT_EQ(page.error->errorCode(), "ERROR_JSON_EXCEPTION");

    auto whole = readPage<User>(Json::array({list[0]}), [](const Json& o) { return User::userFromJSON(&o); });
    EXPECT_FALSE(whole.refused);
    EXPECT_EQ(whole.entities.size(), 1u);
}

TEST(WeakReply, DoesNothingOnceTheOwnerIsGone) {
    struct Owner {
        int replies = 0;
    };
    auto owner = std::make_shared<Owner>();
    // Counted outside the owner as well, because the owner's own counter cannot be read once it is
    // gone.
    int handled = 0;
    auto reply = weakReply(owner, [&](Owner& o, std::optional<std::string>, std::optional<PalveroException>) {
        ++o.replies;
        ++handled;
    });
    reply("{}", std::nullopt);
    EXPECT_EQ(owner->replies, 1);
    // Drops the last strong reference. If the reply held one of its own, the second call would
    // still run and handled would be 2.
    owner.reset();
    reply("{}", std::nullopt);
    EXPECT_EQ(handled, 1);
}

TEST(PageFetch, EndsIdleBeforeItsCallbackRuns) {
    PagingState state;
    bool idleInCallback = false;
    PageFetch<User> fetch([&](const auto&) { idleInCallback = state.phase() == PagingState::Phase::idle; },
                          {});
    // Makes the state busy first; otherwise the callback would see idle even if deliver had not
    // ended the fetch.
    ASSERT_TRUE(state.tryStart());
    // The state must be idle by the time the host's callback runs, so that the callback can start
    // the next fetch itself.
    fetch.deliver(state, {}, [](PagePosition& p) { p.nextPage = 4; });
    EXPECT_TRUE(idleInCallback);
    EXPECT_EQ(state.position().nextPage, 4);
}

TEST(PageFetch, EndsTheReplyOfAnEndedSessionWithAnError) {
    PagingState state;
    std::vector<std::string> calls;
    PageFetch<User> fetch([&](const auto&) { calls.push_back("success"); },
                          [&](const auto& e) { calls.push_back(e ? e->errorCode() : "none"); });
    auto ticket = state.tryStart();
    ASSERT_TRUE(ticket);
    // With a current session and no error the body is handed back and no callback runs, which is
    // why the final list of calls holds no "success".
    EXPECT_EQ(fetch.replyBody(state, *ticket, R"({"data":[]})", std::nullopt), R"({"data":[]})");
    state.finish();

    ticket = state.tryStart();
    // The session ends between start and reply: the good body is dropped, the error callback hears
    // of it and the state returns to idle.
    detail::endSession();  // a logout
    EXPECT_FALSE(fetch.replyBody(state, *ticket, R"({"data":[]})", std::nullopt));
    EXPECT_EQ(state.phase(), PagingState::Phase::idle);

    // This ticket is taken after the logout and belongs to the session now current, so the error
    // reported is the reply's own, ERR_X.
    ticket = state.tryStart();
    EXPECT_FALSE(fetch.replyBody(state, *ticket, std::nullopt, PalveroException("ERR_X", "x")));
    EXPECT_EQ(calls, (std::vector<std::string>{"ERROR_USER_NOT_LOGGED_IN", "ERR_X"}));
}

TEST(PageFetch, LeavesOutCallbacksTheHostDidNotGive) {
    PagingState state;
    // Both callbacks are empty functions, and calling an empty std::function throws, so each way
    // of ending a fetch has to test for it.
    PageFetch<User> fetch({}, {});
    fetch.refuse(PalveroException("E", "e"));
    ASSERT_TRUE(state.tryStart());
    fetch.fail(state, std::nullopt);
    // Starting again works only if the failed fetch before it went back to idle.
    ASSERT_TRUE(state.tryStart());
    fetch.answerEmpty(state);
    EXPECT_EQ(state.phase(), PagingState::Phase::idle);
}

}  // namespace
