// Each signalling operation through the real libcurl transport against the loopback test service:
// what the service receives, the one callback and what becomes of the active call.
#include <future>
#include <thread>

#include "calls/ActiveCall.hpp"
#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/CallViewSide.hpp"
#include "calls/IncomingCallStatus.hpp"
#include "facade/Runtime.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/Call.hpp"
#include "rest/EndpointFixture.hpp"
#include "support/CallService.hpp"

namespace palvero::detail {
namespace {

using T = PalveroTypes;

/// The one callback an operation called.
struct Answer {
    // Null after an error, but also after a direct session is ended successfully, so it cannot
    // tell success from failure; `succeeded` does that.
    std::shared_ptr<Call> call;
    std::optional<PalveroException> error;
    bool succeeded = false;
    // True if the callback ran while the operation was still on the stack, as it does when the
    // arguments are refused before anything is sent.
    bool beforeReturn = false;
    // True if the callback ran on the event loop's thread, where replies of the service are
    // delivered.
    bool onLoop = false;
};

// Counts how often the active session is told to end and ignores the rest. It returns no call, so
// an operation that passes this result on answers with null. The counter is atomic because the
// test may read it from another thread than the one that raises it.
class EndOnly final : public CallViewSide {
  public:
    void switchCamera() override {}
    void muteAudio(bool) override {}
    void pauseVideo(bool) override {}
    void setAudioMode(T::AudioMode) override {}
    void removeAllObjects() override {}
    std::shared_ptr<Call> endActiveSession() override {
        ++ended;
        return nullptr;
    }
    void callEnded(const std::shared_ptr<Call>&) override {}
    std::atomic<int> ended{0};
};

// Drives the public call operations against the loopback service and compares three things: the
// request that arrived, the callback that answered and the active call left in callState(). That
// state, the timer and the installed call view side are shared by the whole process, so they are
// reset both before and after each test. Tests either build up an active call through acceptCall()
// or place one directly with adoptCall(), which needs no request.
class CallSignallingTest : public EndpointTable {
  protected:
    void SetUp() override {
        // The base class comes first because the routes below are added to the service it
        // provides.
        EndpointTable::SetUp();
        resetCalls();
        // Calls to "sess-broken" are answered with an error; the test of a failed end relies on
        // this.
        test::routeCalls(*service, {"sess-broken"});
        Runtime::Testing::setCallViewSide(bridge);
    }
    void TearDown() override {
        // Undone before the base class is torn down, so the bridge and the call state are gone by
        // the time the service is.
        Runtime::Testing::setCallViewSide(nullptr);
        resetCalls();
        EndpointTable::TearDown();
    }
    static void resetCalls() {
        // A test may end with the timer still running, as the one that places a call does, so
        // clearing the state alone is not enough.
        CallTimer::shared().stopTimer();
        callState().reset();
    }

    using Operation = std::function<void(const Palvero::CallCallback&, const Palvero::ErrorCallback&)>;

    // Runs `op` and waits for its one callback.
    Answer run(const Operation& op) {
        // The promise and both flags are shared with the callbacks and not kept on the stack:
        // after a timeout run() returns, and a late callback must still find them alive.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto returned = std::make_shared<std::atomic<bool>>(false);
        // The loop is copied into the lambda by name, so that a late callback does not go through
        // the fixture to reach it.
        auto once = [=, loop = loop](Answer a) {
            // fetch_add returns the count before this call, so 0 is the first callback. A second
            // one stops here, since setting the promise twice would throw.
            if (calls->fetch_add(1) > 0) {
                ADD_FAILURE() << "second callback";
                return;
            }
            a.beforeReturn = !returned->load();
            a.onLoop = loop->isLoopThread();
            promise->set_value(std::move(a));
        };
        op(
            [once](const std::shared_ptr<Call>& call) {
                once({call, std::nullopt, true});
            },
            [once](const PalveroException& e) {
                once({nullptr, e, false});
            });
        // Set as soon as the operation is back; a callback that saw it unset ran before that.
        returned->store(true);
        auto future = promise->get_future();
        // The limit turns a callback that never comes into a failed test instead of a hanging one.
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no callback";
            return {};
        }
        Answer answer = future.get();
        // Lets work already queued on the loop run first, so a second callback waiting there is
        // counted before the check.
        drainLoop();
        EXPECT_EQ(calls->load(), 1);
        return answer;
    }

    static std::optional<std::string> activeSession() { return callState().activeSessionId(); }

    std::shared_ptr<EndOnly> bridge = std::make_shared<EndOnly>();
};

TEST_F(CallSignallingTest, InitiateCallPlacesTheCallAndMakesItActive) {
    auto call = std::make_shared<Call>("u2", T::CallType::video, T::ReceiverType::user);
    call->setMuid("m-1");
    Answer a = run([&](auto& ok, auto& fail) { Palvero::initiateCall(call, ok, fail); });
    ASSERT_TRUE(a.succeeded);
    EXPECT_TRUE(a.onLoop);
    // The host's call carries no session id in the request below; the id comes from the service's
    // answer.
    EXPECT_EQ(a.call->sessionID(), "sess-1");
    const auto got = lastRequest();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.host, kApiClientHost);
    EXPECT_EQ(got.path, "/v3.0/calls");
    // Both sides are compared as parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(Json::parse(got.body), (Json{{"receiver", "u2"},
                                           {"receiverType", "user"},
                                           {"type", "video"},
                                           {"status", "initiated"},
                                           {"muid", "m-1"}}));
    EXPECT_EQ(activeSession(), "sess-1");
    // The same object, not an equal copy: the host and the call state share the call handed to the
    // callback.
    EXPECT_EQ(Palvero::getActiveCall(), a.call);
    EXPECT_TRUE(CallTimer::shared().isRunning());
}

TEST_F(CallSignallingTest, AcceptCallMakesTheAcceptedCallActive) {
    Answer a = run([](auto& ok, auto& fail) { Palvero::acceptCall("sess 7", ok, fail); });
    ASSERT_TRUE(a.succeeded);
    const auto got = lastRequest();
    EXPECT_EQ(got.method, "PUT");
    // The space is percent-encoded for the path only; the active session below keeps the id as the
    // caller wrote it.
    EXPECT_EQ(got.path, "/v3.0/calls/sess%207");
    EXPECT_EQ(Json::parse(got.body), (Json{{"status", "ongoing"}}));
    EXPECT_EQ(activeSession(), "sess 7");
    // Accepting makes the call active, but that alone does not count as an ongoing call.
    EXPECT_FALSE(Palvero::isCallOngoing());
    EXPECT_FALSE(CallTimer::shared().isRunning());
}

TEST_F(CallSignallingTest, RejectCallAnswersWithTheStatusAndLeavesAnotherActiveCall) {
    // Puts "sess-1" in place as the active call without any request, by parsing a call message as
    // the service would send it.
    callState().adoptCall(std::dynamic_pointer_cast<Call>(
        Call::callMessageFromJSON(test::callMessage("sess-1", "ongoing")).value));
    Answer a =
        run([](auto& ok, auto& fail) { Palvero::rejectCall("sess-3", T::callStatus::busy, ok, fail); });
    ASSERT_TRUE(a.succeeded);
    EXPECT_EQ(a.call->callStatus(), T::callStatus::busy);
    EXPECT_EQ(lastRequest().path, "/v3.0/calls/sess-3");
    EXPECT_EQ(Json::parse(lastRequest().body), (Json{{"status", "busy"}}));
    // The rejected session is another one, so the active call stays.
    EXPECT_EQ(activeSession(), "sess-1");

    // The caller cancelling its own call ends it here as well.
    a = run([](auto& ok, auto& fail) { Palvero::rejectCall("SESS-1", T::callStatus::cancelled, ok, fail); });
    ASSERT_TRUE(a.succeeded);
    // The active call was stored as "sess-1" and rejected as "SESS-1", so session ids are matched
    // without regard to case.
    EXPECT_EQ(activeSession(), std::nullopt);
}

TEST_F(CallSignallingTest, RejectCallSendsEveryStatusFromOngoingToEnded) {
    struct Row {
        T::callStatus status;
        const char* text;
        bool endsTheActiveCall;
    };
    for (const Row& row :
         {Row{T::callStatus::ongoing, "ongoing", false}, Row{T::callStatus::unanswered, "unanswered", true},
          Row{T::callStatus::rejected, "rejected", true}, Row{T::callStatus::busy, "busy", true},
          Row{T::callStatus::cancelled, "cancelled", true}, Row{T::callStatus::ended, "ended", true}}) {
        SCOPED_TRACE(row.text);
        // Adopted anew for each row, because most statuses in the table clear the active call and
        // the next row needs one again.
        callState().adoptCall(std::dynamic_pointer_cast<Call>(
            Call::callMessageFromJSON(test::callMessage("sess-3", "ongoing")).value));
        const auto before = service->requestCount();
        Answer a = run([&](auto& ok, auto& fail) { Palvero::rejectCall("sess-3", row.status, ok, fail); });
        ASSERT_TRUE(a.succeeded);
        EXPECT_EQ(a.call->callStatus(), row.status);
        // Ending the call here must not send a further request of its own, so the count rises by
        // exactly one.
        EXPECT_EQ(service->requestCount(), before + 1);
        EXPECT_EQ(lastRequest().method, "PUT");
        EXPECT_EQ(lastRequest().path, "/v3.0/calls/sess-3");
        EXPECT_EQ(Json::parse(lastRequest().body)["status"], row.text);
        // Only a status that ends the call ends it here; "ongoing" leaves the active call as it is.
        EXPECT_EQ(activeSession(),
                  row.endsTheActiveCall ? std::nullopt : std::optional<std::string>("sess-3"));
    }
}

TEST_F(CallSignallingTest, RejectCallRefusesInitiatedAndAnEmptySession) {
    Answer a =
        run([](auto& ok, auto& fail) { Palvero::rejectCall("sess-3", T::callStatus::initiated, ok, fail); });
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->errorCode(), "ERROR_INVALID_CALL_STATUS");
    // Refused arguments are answered on the caller's own stack, before the operation returns.
    EXPECT_TRUE(a.beforeReturn);
    a = run([](auto& ok, auto& fail) { Palvero::rejectCall("", T::callStatus::busy, ok, fail); });
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->errorCode(), "ERROR_INVALID_SESSIONID");
    a = run([](auto& ok, auto& fail) { Palvero::acceptCall("", ok, fail); });
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->errorCode(), "ERROR_INVALID_SESSIONID");
    // Covers all three refusals above: none of them reached the service.
    EXPECT_EQ(service->requestCount(), 0u);
}

TEST_F(CallSignallingTest, EndCallEndsTheActiveCallWithItsJoiningTime) {
    ASSERT_TRUE(run([](auto& ok, auto& fail) { Palvero::acceptCall("sess-4", ok, fail); }).succeeded);
    Answer a = run([](auto& ok, auto& fail) { Palvero::endCall("sess-4", ok, fail); });
    ASSERT_TRUE(a.succeeded);
    EXPECT_EQ(a.call->callStatus(), T::callStatus::ended);
    // endCall() is given only the session id, so the joining time has to come from the call kept
    // since it was accepted. It is sent as text, not as a number.
    EXPECT_EQ(Json::parse(lastRequest().body), (Json{{"status", "ended"}, {"joinedAt", "1700000000.5"}}));
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
}

TEST_F(CallSignallingTest, AFailedEndKeepsTheActiveCall) {
    callState().adoptCall(std::dynamic_pointer_cast<Call>(
        Call::callMessageFromJSON(test::callMessage("sess-broken", "ongoing")).value));
    Answer a = run([](auto& ok, auto& fail) { Palvero::endCall("sess-broken", ok, fail); });
    ASSERT_TRUE(a.error);
    // The service's own code and message reach the host unchanged.
    EXPECT_EQ(*a.error, PalveroException("ERR_CALL", "The call service failed."));
    // The call is cleared only once the service has confirmed the end, so the host can try again
    // with the same session.
    EXPECT_EQ(activeSession(), "sess-broken");
}

TEST_F(CallSignallingTest, EndingADirectSessionSendsNothing) {
    // A session started straight from call settings, after a placed call that was accepted before.
    ASSERT_TRUE(run([](auto& ok, auto& fail) { Palvero::acceptCall("sess-5", ok, fail); }).succeeded);
    // Switches the flow to direct while the accepted "sess-5" is still stored, so the end below
    // must go by the mode and not by the stored call.
    callState().update([](CallValues& v) { v.callFlowMode = T::CallFlowMode::direct; });
    const auto before = service->requestCount();
    // The empty session id that other operations refuse is accepted here, because a direct session
    // has no call at the service to name.
    Answer a = run([](auto& ok, auto& fail) { Palvero::endCall("", ok, fail); });
    EXPECT_TRUE(a.succeeded);
    EXPECT_EQ(a.call, nullptr);
    EXPECT_EQ(service->requestCount(), before);
    // The end reached the call view side instead, and just once.
    EXPECT_EQ(bridge->ended.load(), 1);
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);

    // The next call is a call of the service again: ending it is sent.
    ASSERT_TRUE(run([](auto& ok, auto& fail) { Palvero::acceptCall("sess-6", ok, fail); }).succeeded);
    ASSERT_TRUE(run([](auto& ok, auto& fail) { Palvero::endCall("sess-6", ok, fail); }).succeeded);
    EXPECT_EQ(lastRequest().path, "/v3.0/calls/sess-6");
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
}

TEST_F(CallSignallingTest, WithoutALoginNothingIsSent) {
    // The login is recognised by the stored uid, so removing it is enough to be logged out.
    SDKUserDefaults().remove(SDKUserDefaults::KEY_UID);
    Answer a = run([](auto& ok, auto& fail) {
        Palvero::initiateCall(std::make_shared<Call>("u2", T::CallType::audio, T::ReceiverType::user), ok,
                              fail);
    });
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->errorCode(), "ERROR_USER_NOT_LOGGED_IN");
    EXPECT_TRUE(a.beforeReturn);
    a = run([](auto& ok, auto& fail) { Palvero::initiateCall(nullptr, ok, fail); });
    ASSERT_TRUE(a.error);
    // The user is still logged out here, so this code shows that a missing call is checked before
    // the login.
    EXPECT_EQ(a.error->errorCode(), "ERROR_INVALID_CALL");
    EXPECT_EQ(service->requestCount(), 0u);
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
}

TEST_F(CallSignallingTest, TheCallStateIsReadWhileRepliesAndMessagesChangeIt) {
    // Replies and call messages write the state on the event loop while a host thread reads it.
    std::atomic<bool> stop{false};
    // The values read are dropped; what matters is that the reads overlap with the loop's writes,
    // so that unguarded access can show up as a crash or under a thread checker.
    std::thread reader([&] {
        while (!stop.load()) {
            // The local pointer keeps the call alive while it is read, even if the loop clears the
            // active call in the same moment.
            if (auto call = Palvero::getActiveCall()) (void)call->sessionID();
            (void)Palvero::isCallOngoing();
            (void)callState().activeSessionId();
        }
    });
    for (int i = 0; i < 5; ++i) {
        const std::string session = "sess-c" + std::to_string(i);
        ASSERT_TRUE(run([&](auto& ok, auto& fail) { Palvero::acceptCall(session, ok, fail); }).succeeded);
        std::promise<void> handled;
        // Handles the message on the loop's thread, where the replies change the state too.
        // Capturing by reference works because the wait below outlasts the task.
        loop->post([&] {
            checkCallStatusBy(std::dynamic_pointer_cast<Call>(
                Call::callMessageFromJSON(test::callMessage(session, "cancelled", "u3")).value));
            handled.set_value();
        });
        handled.get_future().wait();
        drainLoop();
        // The "cancelled" message must have cleared the call accepted in this round, so each round
        // covers both setting and clearing under the reader's eyes.
        EXPECT_EQ(activeSession(), std::nullopt);
    }
    stop.store(true);
    reader.join();
}

}  // namespace
}  // namespace palvero::detail
