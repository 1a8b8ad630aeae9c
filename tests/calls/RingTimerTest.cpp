// The 40-second ring timer of an outgoing call, in virtual time.
#include "CallsFixture.hpp"
#include "calls/IncomingCallStatus.hpp"

namespace palvero::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(CallsTest, AnUnansweredCallIsMarkedOnceAfterFortySeconds) {
    auto placed = placeCall();
    ASSERT_TRUE(placed);
    EXPECT_EQ(activeSession(), "sess-1");
    EXPECT_TRUE(detail::CallTimer::shared().isRunning());

    // One millisecond short of forty seconds nothing has been sent; the next step of 1 reaches
    // 40'000 and fires the timer.
    loop->advance(39'999);
    EXPECT_EQ(callRequests(), Strings{"POST  initiated"});
    loop->advance(1);
    // The timer sends the PUT, and its reply is handled on the loop. The delegate hears of it and
    // the call is cleared only after that.
    loop->runPending();
    EXPECT_EQ(callRequests(), (Strings{"POST  initiated", "PUT sess-1 unanswered"}));
    EXPECT_EQ(callDelegate->events(), Strings{"rejected:sess-1:unanswered"});
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
    EXPECT_FALSE(detail::CallTimer::shared().isRunning());

    // Five more minutes bring neither a request nor an event, so the timer fires once and does not
    // repeat.
    loop->advance(5 * 60'000);
    EXPECT_EQ(callRequests().size(), 2u);
    EXPECT_EQ(callDelegate->events().size(), 1u);
}

TEST_F(CallsTest, AFailedUnansweredReportKeepsTheCall) {
    ASSERT_TRUE(placeCall());
    // Added after the call is placed, though the order is free: the scripted service looks at this
    // set only for requests other than POST.
    failing.insert("sess-1");
    loop->advance(40'000);
    loop->runPending();
    // The failure reaches the delegate with an error and no call, hence the "-".
    EXPECT_EQ(callDelegate->events(), Strings{"rejected:-:ERR_CALL"});
    EXPECT_EQ(activeSession(), "sess-1");
}

TEST_F(CallsTest, AcceptingACallStopsTheRingTimer) {
    ASSERT_TRUE(placeCall());
    // The accepted session is not the one placed above. It becomes the active call, and the placed
    // call's timer must not fire into it.
    Palvero::acceptCall("sess-9", {}, {});
    loop->runPending();
    EXPECT_EQ(activeSession(), "sess-9");
    loop->advance(60'000);
    EXPECT_EQ(callRequests(), (Strings{"POST  initiated", "PUT sess-9 ongoing"}));
    EXPECT_TRUE(callDelegate->events().empty());
}

TEST_F(CallsTest, TheCalleesAnswerStopsTheRingTimer) {
    ASSERT_TRUE(placeCall());
    loop->advance(10'000);
    // The id differs in case and still counts as the placed call, so the timer stops after ten of
    // its forty seconds.
    detail::checkCallStatusBy(callOf(callMessage("SESS-1", "ongoing")));
    loop->advance(60'000);
    EXPECT_EQ(callRequests(), Strings{"POST  initiated"});
    EXPECT_EQ(callDelegate->events(), Strings{"accepted:SESS-1:ongoing"});
    // The active call keeps the id it was placed with, not the spelling in the message.
    EXPECT_EQ(activeSession(), "sess-1");
}

TEST_F(CallsTest, AnAnswerAboutAnotherCallLeavesTheRingTimerRunning) {
    ASSERT_TRUE(placeCall());
    detail::checkCallStatusBy(callOf(callMessage("sess-other", "ongoing")));
    loop->advance(40'000);
    loop->runPending();
    // The unrelated acceptance did not stop the timer, so "sess-1" is marked on time.
    EXPECT_EQ(callRequests(), (Strings{"POST  initiated", "PUT sess-1 unanswered"}));
}

TEST_F(CallsTest, TwoCallsInARowEachRingForTheirOwnFortySeconds) {
    ASSERT_TRUE(placeCall());
    // The second call is placed at 20 s, so its own time runs out at 60 s, not at 40 s.
    loop->advance(20'000);
    ASSERT_TRUE(placeCall());
    EXPECT_EQ(activeSession(), "sess-2");

    // The first call's timer would have fired here, into the second call.
    loop->advance(20'000);
    loop->runPending();
    // At 40 s there are only the two POSTs: placing the second call replaced the first timer.
    EXPECT_EQ(callRequests(), (Strings{"POST  initiated", "POST  initiated"}));
    EXPECT_TRUE(callDelegate->events().empty());

    loop->advance(20'000);
    loop->runPending();
    // At 60 s the second call is marked. "sess-1" never is, since its timer went when "sess-2" was
    // placed.
    EXPECT_EQ(callRequests(), (Strings{"POST  initiated", "POST  initiated", "PUT sess-2 unanswered"}));
    EXPECT_EQ(callDelegate->events(), Strings{"rejected:sess-2:unanswered"});
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
}

}  // namespace
}  // namespace palvero::testing
