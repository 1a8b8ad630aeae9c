// Call messages from the other party: which delegate method hears of them and when the active call
// ends.
#include "CallsFixture.hpp"
#include "calls/IncomingCallStatus.hpp"
#include "facade/Runtime.hpp"
#include "realtime/IncomingMessageDispatch.hpp"

namespace palvero::testing {
namespace {

using Strings = std::vector<std::string>;

// Each case starts with "sess-1" as the active call, feeds in one message, lets the loop run, and
// compares three results: what the delegate heard, whether the active call is gone, and what the
// call view side was asked to do.
TEST_F(CallsTest, CallMessagesByWhoStartedTheCallStatusAndSession) {
    struct Case {
        // Decides who the message names as the one who started the call: the logged-in "u1", or
        // "u3".
        bool startedHere;
        const char* status;
        const char* session;  // the active call is "sess-1"
        Strings delegate;
        bool cleared;
        Strings view;
    };
    const Strings removed{"removeAll"};
    // Session ids match without regard to case, so "Sess-1" ends "sess-1", yet the delegate gets
    // the id as it was sent. For a call started here the delegate hears of other sessions too, but
    // only a match clears the active call. For a call from someone else, "unanswered" counts only
    // on a match, "cancelled" is reported either way, and "ongoing", "rejected" and "busy" do
    // nothing. "ended" goes to the view side, not to the delegate.
    const Case cases[] = {
        {true, "ongoing", "sess-1", {"accepted:sess-1:ongoing"}, false, {}},
        {true, "ongoing", "sess-2", {"accepted:sess-2:ongoing"}, false, {}},
        {true, "unanswered", "sess-1", {"rejected:sess-1:unanswered"}, true, removed},
        {true, "unanswered", "sess-2", {"rejected:sess-2:unanswered"}, false, {}},
        {true, "rejected", "Sess-1", {"rejected:Sess-1:rejected"}, true, removed},
        {true, "rejected", "sess-2", {"rejected:sess-2:rejected"}, false, {}},
        {true, "busy", "sess-1", {"rejected:sess-1:busy"}, true, removed},
        {true, "busy", "sess-2", {"rejected:sess-2:busy"}, false, {}},
        {true, "cancelled", "sess-1", {"cancelled:sess-1:cancelled"}, true, removed},
        {true, "cancelled", "sess-2", {"cancelled:sess-2:cancelled"}, false, {}},
        {true, "ended", "SESS-1", {}, true, {"callEnded:SESS-1", "removeAll"}},
        {true, "ended", "sess-2", {}, false, {}},
        {false, "unanswered", "SESS-1", {"cancelled:SESS-1:unanswered"}, true, removed},
        {false, "unanswered", "sess-2", {}, false, {}},
        {false, "cancelled", "sess-1", {"cancelled:sess-1:cancelled"}, true, removed},
        {false, "cancelled", "sess-2", {"cancelled:sess-2:cancelled"}, false, {}},
        {false, "ended", "Sess-1", {}, true, {"callEnded:Sess-1", "removeAll"}},
        {false, "ended", "sess-2", {}, false, {}},
        {false, "ongoing", "sess-1", {}, false, {}},
        {false, "rejected", "sess-1", {}, false, {}},
        {false, "busy", "sess-1", {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.startedHere ? "initiator " : "receiver ") + c.status + " " + c.session);
        // New recorders for each case keep the events of earlier cases out of the comparison, and
        // both have to be registered again.
        callDelegate = std::make_shared<RecordingCallDelegate>();
        bridge = std::make_shared<RecordingBridge>();
        Palvero::setCalldelegate(callDelegate);
        detail::Runtime::Testing::setCallViewSide(bridge);
        // Adopted anew each time, because an earlier case may have cleared the active call.
        detail::callState().adoptCall(callOf(callMessage("sess-1", "ongoing")));

        detail::checkCallStatusBy(callOf(callMessage(c.session, c.status, c.startedHere ? "u1" : "u3")));
        // The view side is reached through the loop, so its events are complete only after this.
        loop->runPending();

        EXPECT_EQ(callDelegate->events(), c.delegate);
        // A call that stays is still known by the id it was adopted with, whatever session the
        // message named.
        EXPECT_EQ(activeSession(), c.cleared ? std::nullopt : std::optional<std::string>("sess-1"));
        EXPECT_EQ(bridge->events(), c.view);
    }
}

TEST_F(CallsTest, TheEndOfAnotherCallIsNotReportedAsThisCallsEnd) {
    detail::callState().adoptCall(callOf(callMessage("sess-1", "ongoing")));
    // At this moment the message does match the active call, so the end is accepted and queued on
    // the loop.
    detail::checkCallStatusBy(callOf(callMessage("sess-1", "ended", "u3")));
    // The active call changes before the end runs on the loop: the end is about a call no longer held.
    detail::callState().adoptCall(callOf(callMessage("sess-2", "ongoing")));
    loop->runPending();
    // The queued end compares sessions again when it runs. Without that second look it would clear
    // "sess-2" and report its end to the view.
    EXPECT_EQ(activeSession(), "sess-2");
    EXPECT_TRUE(bridge->events().empty());
}

TEST_F(CallsTest, ACancelledIncomingCallIsReportedWhileNoCallIsActive) {
    detail::checkCallStatusBy(callOf(callMessage("sess-5", "cancelled", "u3")));
    // Checked before the loop runs: the delegate is told directly, within the call that handles
    // the message.
    EXPECT_EQ(callDelegate->events(), Strings{"cancelled:sess-5:cancelled"});
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
    loop->runPending();
    // With no active call there is nothing to take down, so the view side stays untouched even
    // after the loop has run.
    EXPECT_TRUE(bridge->events().empty());
}

TEST_F(CallsTest, AGroupCallReportsItsFirstAcceptanceOnly) {
    // Started by "u1", so an "ongoing" message means that a member accepted the call placed here.
    auto groupCall = [](const std::string& sid, const std::string& status) {
        return callOf(callMessage(sid, status, "u1", "group"));
    };
    detail::callState().adoptCall(groupCall("g-sess-1", "initiated"));
    // Three members join, each through a received message.
    for (int member = 0; member < 3; ++member)
        detail::dispatchIncomingMessage(groupCall("g-sess-1", "ongoing"));
    // Three messages, one event: the acceptance is remembered for the session, and the later two
    // are dropped.
    EXPECT_EQ(callDelegate->events(), Strings{"accepted:g-sess-1:ongoing"});

    detail::dispatchIncomingMessage(groupCall("g-sess-1", "ended"));
    loop->runPending();
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);

    // A new session starts with a clean slate. If the remembered acceptance were not tied to its
    // call, the second group call would never be reported as accepted.
    detail::callState().adoptCall(groupCall("g-sess-2", "initiated"));
    detail::dispatchIncomingMessage(groupCall("g-sess-2", "ongoing"));
    detail::dispatchIncomingMessage(groupCall("g-sess-2", "ongoing"));
    EXPECT_EQ(callDelegate->events(), (Strings{"accepted:g-sess-1:ongoing", "accepted:g-sess-2:ongoing"}));
}

TEST_F(CallsTest, AOneToOneCallReportsEveryAcceptance) {
    detail::callState().adoptCall(callOf(callMessage("sess-1", "initiated")));
    detail::checkCallStatusBy(callOf(callMessage("sess-1", "ongoing")));
    detail::checkCallStatusBy(callOf(callMessage("sess-1", "ongoing")));
    // The same message twice gives two events, because only group calls are limited to one.
    EXPECT_EQ(callDelegate->events(), (Strings{"accepted:sess-1:ongoing", "accepted:sess-1:ongoing"}));
}

TEST_F(CallsTest, TheCallersBusyEndsTheRingPhase) {
    ASSERT_TRUE(placeCall());
    // No initiator is given, and the message counts as one about a call started here: "busy" leads
    // to "rejected" only in that case.
    detail::checkCallStatusBy(callOf(callMessage("sess-1", "busy")));
    EXPECT_EQ(callDelegate->events(), Strings{"rejected:sess-1:busy"});
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
    // Well past the forty seconds, so a ring timer that was still running would have sent its PUT
    // by now.
    loop->advance(60'000);
    // The one request is the POST that placed the call.
    EXPECT_EQ(callRequests().size(), 1u);  // no "unanswered" follows
}

}  // namespace
}  // namespace palvero::testing
