// A running call view: the calls library's events reach their callbacks as entities, the end event
// and the end button tear the session down (the call no longer ongoing, no ring timer), events after
// the end do nothing, and the in-call controls and queries reach the view.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CallViewFixture.hpp"
#include "calls/ActiveCall.hpp"
#include "palvero/calls/CallManager.hpp"

namespace palvero::testing {
namespace {

using detail::callState;
using detail::CallTimer;

// Each test here starts with call s1 active, in the default flow, and its view already started.
// SetUp has drained the loop by then, so anything a test hears comes from its own actions.
class RunningCallViewTest : public CallViewTest {
  protected:
    void SetUp() override {
        CallViewTest::SetUp();
        makeActive(activeCall());
        startForActiveCall();
        ASSERT_EQ(fake.liveObjects(), 3);
        // The reset comes after the start so that the log checks below see no start messages. It
        // clears the log but not the live objects: the failed end further down still counts three
        // of them.
        fake.reset();
    }
    /// Fires `event` and runs what it posted.
    void fire(const std::string& event, const std::optional<std::string>& json = std::nullopt) {
        // A return of 1 means that one receiver was registered for the event. The callback runs on
        // the loop rather than inside fire, so `heard` changes with the runPending that follows.
        EXPECT_EQ(fake.fire(event, json), 1) << event;
        loop->runPending();
    }
    // Checks both sides of a teardown: the library's objects and the host's view, then the call
    // state and the timer. The view must be taken out once, so a second removal fails here as
    // well.
    void expectTornDown() {
        EXPECT_EQ(fake.liveObjects(), 0);
        EXPECT_EQ(view->removed, 1);
        EXPECT_FALSE(Palvero::getActiveCall());
        EXPECT_FALSE(Palvero::isCallOngoing());
        EXPECT_FALSE(CallTimer::shared().isRunning());
    }
};

TEST_F(RunningCallViewTest, EachEventReachesItsCallbackWithEntities) {
    fire("RTCEventOnUserJoinned:", R"({"uid":"carol","name":"Carol"})");
    fire("RTCEventOnUserJoinned:", "[1]");  // not a user: dropped
    fire("RTCEventOnLeft:", R"({"uid":"dave","name":"Dave"})");
    fire("RTCEventOnLeft:", "not json");
    // Of five elements two survive: 5 and "x" are no objects, and the user without a name is
    // dropped. The equal names of e1 and e2 do not merge them. An empty list is still reported, as
    // "list:".
    fire("RTCEventOnUserListChanged:",
         R"([{"uid":"e1","name":"E"},5,"x",{"uid":"nameless"},{"uid":"e2","name":"E"}])");
    fire("RTCEventOnUserListChanged:", "[]");
    // Four elements give three devices. The middle one has an empty mode and is not selected,
    // which shows as a bare comma between "EARPIECE*," and "BLUETOOTH,".
    fire(
        "RTCEventOnAudioDeviceListChanged:",
        R"([{"type":"EARPIECE","selected":true},{"type":"SPEAKER"},7,{"type":"BLUETOOTH","selected":false}])");
    EXPECT_EQ(heard, (std::vector<std::string>{"joined:carol", "left:dave", "list:e1,e2,",
                                               "list:", "devices:EARPIECE*,,BLUETOOTH,"}));
}

TEST_F(RunningCallViewTest, TheEndEventEndsTheSessionTheCallAndItsTimer) {
    // The start in SetUp has already stopped the timer that makeActive set going, so it is started
    // again here. Without this line the timer check in expectTornDown would pass whatever the end
    // did.
    CallTimer::shared().startTimer([] {});  // a ring timer still running must not outlive the session
    fire("RTCEventOnCallEnded:");
    EXPECT_EQ(heard, std::vector<std::string>{"ended:s1"});
    EXPECT_EQ(fake.sent("PalveroRTCView"), std::vector<std::string>{"endCallSession"});
    expectTornDown();
    // Zero receivers now: the end also took back the event registrations, so a late event does not
    // even get as far as the loop.
    EXPECT_EQ(fake.fire("RTCEventOnUserJoinned:", R"({"uid":"late"})"), 0);
}

TEST_F(RunningCallViewTest, EventsAfterTheEndDoNothing) {
    // Both are on their way to the loop when the session ends.
    fake.fire("RTCEventOnCallEnded:", std::nullopt, true);
    // This event is fired while the session still runs, so it does have a receiver, but it lies on
    // the loop behind the end event. One runPending handles both in that order, and the second
    // must notice that the session is over.
    fake.fire("RTCEventOnUserJoinned:", R"({"uid":"late"})", true);
    loop->runPending();
    EXPECT_EQ(heard, std::vector<std::string>{"ended:s1"});
}

TEST_F(RunningCallViewTest, EventsFiredOnAThreadOfTheCallsLibraryAreHeardOnTheLoop) {
    std::atomic<bool> done{false};
    // `heard` is a plain vector without a lock. That works because the callbacks run inside
    // runPending on the test's thread, while this thread does nothing but fire and set the flag.
    std::thread firer([&] {
        for (int i = 0; i < 25; ++i)
            fake.fire("RTCEventOnUserJoinned:", R"({"uid":"carol","name":"C"})", true);
        done = true;
    });
    // The loop runs while the other thread fires.
    while (!done) loop->runPending();
    firer.join();
    // Events may have been posted after the last pass of the while loop and before `done` was
    // seen. With the firing thread joined, this pass collects the rest, so the count of 25 does
    // not depend on timing.
    loop->runPending();
    EXPECT_EQ(heard, std::vector<std::string>(25, "joined:carol"));
}

TEST_F(RunningCallViewTest, TheEndButtonEndsACallPlacedThroughTheService) {
    // For a call of the default flow the button does not end the session by itself. It sends a PUT
    // for s1, and the session comes down once the reply, by default the fixture's ended call s1,
    // has been handled.
    fire("RTCEventOnButtonPressed:");
    auto puts = requestsTo("/calls/s1");
    // An assertion that stops the test, because the next lines read puts[0].
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(Json::parse(*puts[0].body)["status"], "ended");
    loop->runPending();
    EXPECT_EQ(heard, std::vector<std::string>{"ended:s1"});
    expectTornDown();
}

TEST_F(RunningCallViewTest, AFailedEndFromTheButtonLeavesTheCallRunning) {
    // The fixture's handler reads these two members at each request, so changing them after SetUp
    // still affects the PUT sent by the button.
    callStatusCode = 500;
    callReply = R"({"error":{"code":"ERR_CALL","message":"no"}})";
    fire("RTCEventOnButtonPressed:");
    loop->runPending();
    EXPECT_EQ(heard, std::vector<std::string>{"error:ERR_CALL"});
    // The error reaches the host, but the objects and the ongoing flag stay as they were: the
    // session is kept until an end succeeds.
    EXPECT_EQ(fake.liveObjects(), 3);
    EXPECT_TRUE(Palvero::isCallOngoing());
}

TEST_F(CallViewTest, TheEndButtonOfADirectSessionEndsItHere) {
    // Set by hand so that the check for false below proves that the end cleared it. No call is
    // active in this test, which makes the session a direct one with its own id, "Room" becoming
    // v1.eu.a1.room.
    callState().update([](detail::CallValues& v) { v.groupCallAcceptedReported = true; });
    startWithSettings(CallSettings::CallSettingsBuilder(view, "Room").build());
    fake.reset();
    EXPECT_EQ(fake.fire("RTCEventOnButtonPressed:"), 1);
    loop->runPending();
    EXPECT_TRUE(requestsTo("/calls/").empty());
    EXPECT_EQ(heard, std::vector<std::string>{"ended:v1.eu.a1.room"});
    EXPECT_FALSE(callState().snapshot().groupCallAcceptedReported);
    EXPECT_EQ(fake.liveObjects(), 0);
    EXPECT_EQ(view->removed, 1);
    EXPECT_FALSE(Palvero::getActiveCall());
}

TEST_F(RunningCallViewTest, EveryOtherEndReleasesTheCallsLibrarysObjects) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    // Logout stands last because a later round would need a logged-in user to start its session.
    const Case cases[] = {
        {"the other side ended the call", [] { detail::clearActiveCall(); }},
        {"endCall of a direct session",
         [] {
             // SetUp started a session of the default flow. Switching the mode makes endCall take
             // the direct path, which accepts the empty session id and the empty callbacks.
             callState().update(
                 [](detail::CallValues& v) { v.callFlowMode = Palvero::CallFlowMode::direct; });
             Palvero::endCall("", {}, {});
         }},
        {"logout", [] { Palvero::logout({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first round uses the session from SetUp; later rounds find nothing alive and build a
        // new one. The removal count goes back to 0 so that the expected 1 belongs to one round.
        if (fake.liveObjects() == 0) {
            resetCalls();
            view->removed = 0;
            makeActive(activeCall());
            startForActiveCall();
        }
        ASSERT_EQ(fake.liveObjects(), 3);
        c.end();
        loop->runPending();
        EXPECT_EQ(fake.liveObjects(), 0);
        EXPECT_EQ(view->removed, 1);
        EXPECT_FALSE(Palvero::isCallOngoing());
    }
}

TEST_F(RunningCallViewTest, InCallControlsReachTheRunningViewOnly) {
    auto manager = CallManager::shared();
    manager->muteAudio(true);
    manager->muteAudio(false);
    manager->pauseVideo(true);
    manager->pauseVideo(false);
    manager->switchCamera();
    manager->setAudioMode(Palvero::AudioMode::earpiece);
    // 9 is not a named mode; the log below shows that it is sent as "SPEAKER".
    manager->setAudioMode(static_cast<Palvero::AudioMode>(9));
    loop->runPending();
    EXPECT_EQ(fake.sent("PalveroRTCView"),
              (std::vector<std::string>{"muteAudio", "unMuteAudio", "pauseVideo", "unPauseVideo",
                                        "switchCameraSource", "setAudioMode:=\"EARPIECE\"",
                                        "setAudioMode:=\"SPEAKER\""}));
    fire("RTCEventOnCallEnded:");
    // Clears the messages of the end itself, so the empty log below shows that muteAudio sent
    // nothing without a view.
    fake.reset();
    manager->muteAudio(true);
    loop->runPending();
    EXPECT_TRUE(fake.log().empty());
}

TEST_F(RunningCallViewTest, AudioOutputModesComeFromTheRunningView) {
    // Four elements become three modes: 5 is skipped, "loudspeaker" comes out as speaker, and both
    // the small "earpiece" and the capital "BLUETOOTH" are recognised.
    fake.setAudioModes(Json::parse(R"([{"type":"earpiece"},{"type":"loudspeaker"},5,{"type":"BLUETOOTH"}])"));
    std::vector<std::vector<Palvero::AudioMode>> answers;
    Palvero::getAudioOutputModes(
        [&](const std::vector<Palvero::AudioMode>& modes) { answers.push_back(modes); });
    loop->runPending();
    EXPECT_EQ(answers, (std::vector<std::vector<Palvero::AudioMode>>{{Palvero::AudioMode::earpiece,
                                                                      Palvero::AudioMode::speaker,
                                                                      Palvero::AudioMode::bluetooth}}));

    fire("RTCEventOnCallEnded:");
    Palvero::getAudioOutputModes(
        [&](const std::vector<Palvero::AudioMode>& modes) { answers.push_back(modes); });
    loop->runPending();
    EXPECT_EQ(answers.size(), 1u);  // no view: nothing is reported
}

TEST_F(CallViewTest, ParticipantCountChecksItsArgumentsAndAsksForTheRightRoom) {
    std::vector<std::string> errors;
    std::vector<std::int64_t> counts;
    auto onSuccess = [&](std::int64_t n) { counts.push_back(n); };
    auto onError = [&](const std::optional<PalveroException>& e) {
        errors.push_back(e ? e->errorCode() : "<none>");
    };
    // Both bad calls are answered before the loop runs and send no request. The first has an empty
    // session id, the second a mode that is neither default_ nor direct.
    Palvero::getCallParticipantCount("", Palvero::CallFlowMode::default_, onSuccess, onError);
    Palvero::getCallParticipantCount("s1", static_cast<Palvero::CallFlowMode>(2), onSuccess, onError);
    EXPECT_EQ(errors, (std::vector<std::string>{"ERROR_INVALID_SESSIONID", "ERROR_INVALID_TYPE"}));
    EXPECT_TRUE(requestsTo("room-size").empty());

    defaults().setString(detail::SDKUserDefaults::webrtc_host, "calls.palvero.test");
    platform::HttpResponse unknown;
    unknown.status = 404;
    unknown.body = "no such room";
    // The replies are queued in the order of the two calls below. The 404 is counted as a room
    // with 0 participants, not reported as an error; the second reply gives 3.
    http->enqueue(unknown);
    platform::HttpResponse three;
    three.status = 200;
    three.headers = {{"Content-Type", "application/json"}};
    three.body = R"({"participants":3})";
    http->enqueue(three);
    // The same name asks for two rooms. The direct mode builds v1.eu.a1.room-7 from region, app id
    // and name in lower case, while the default mode sends Room-7 unchanged, as an id the service
    // gave out.
    Palvero::getCallParticipantCount("Room-7", Palvero::CallFlowMode::direct, onSuccess, onError);
    Palvero::getCallParticipantCount("Room-7", Palvero::CallFlowMode::default_, onSuccess, onError);
    loop->runPending();
    EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 3}));
    auto asked = requestsTo("room-size");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].url.find("https://rtc-eu."), std::string::npos) << asked[0].url;
    EXPECT_NE(asked[0].url.find("room=v1.eu.a1.room-7"), std::string::npos) << asked[0].url;
    EXPECT_NE(asked[0].url.find("domain=calls.palvero.test"), std::string::npos) << asked[0].url;
    EXPECT_NE(asked[1].url.find("room=Room-7"), std::string::npos) << asked[1].url;
}

}  // namespace
}  // namespace palvero::testing
