// Starting a call view: the builder's messages in order with their values for each kind of session,
// the checks before a start, and starts that fail (no calls library, a token reply that is no JSON,
// parties of the wrong kind) leaving the call state as it was.
#include <gtest/gtest.h>

#include "CallViewFixture.hpp"
#include "calls/ActiveCall.hpp"

namespace palvero::testing {
namespace {

using detail::callState;
using detail::CallTimer;
using detail::SDKUserDefaults;

// Read from the library's state, since the tests have no fixed value to compare with.
std::string resourceId() {
    return detail::facadeState().snapshot().resourceId;
}

// The first message of a view made with the last builder.
std::string builderOfViewFrom(const FakeCalls& fake) {
    // Builds the message from the id of the newest builder in the log, which ties the view to the
    // builder that was filled. At least one builder must have been made, because back() on an
    // empty list is undefined.
    return "initWithBuilder:={\"object\":" +
           fake.entries("new", "PalveroRTCViewBuilder").back()["id"].dump() + "}";
}

TEST_F(CallViewTest, ADefaultSessionFillsTheBuilderInOrderAndStartsTheView) {
    // `tail` holds the messages that depend on the call. setIsInitiator:=false is sent early in
    // each case, and a second one with true follows when alice started the call herself.
    struct Case {
        std::string initiator;
        bool group;
        Palvero::CallType type;
        std::vector<std::string> tail;  // the messages after setIsAudioOnly:
        Json receiver;
        Json initiatorDictionary;
    };
    const Json alice{{"uid", "alice"}, {"name", "Name of alice"}, {"avatar", "https://img.test/alice"}};
    const Json bob{{"uid", "bob"}, {"name", "Name of bob"}, {"avatar", "https://img.test/bob"}};
    const Json team{{"uid", "g1"}, {"name", "Team"}, {"avatar", "https://img.test/g1"}};
    // The cases cover alice calling bob with audio, bob calling alice with video, and bob calling
    // the group. The receiver and initiator dictionaries swap between the first two, while the
    // logged-in user stays alice.
    const Case cases[] = {
        {"alice",
         false,
         Palvero::CallType::audio,
         {"setIsAudioOnly:=true", "setIsConference:=false", "setIsInitiator:=true"},
         bob,
         alice},
        {"bob",
         false,
         Palvero::CallType::video,
         {"setIsAudioOnly:=false", "setIsConference:=false"},
         alice,
         bob},
        {"bob",
         true,
         Palvero::CallType::video,
         {"setIsAudioOnly:=false", "setIsConference:=true"},
         team,
         bob},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initiator + (c.group ? " group" : " user"));
        resetCalls();
        // The reset ends the session of the round before, and the loop has to finish that end
        // before the log is cleared. Otherwise its messages could turn up in this round.
        loop->runPending();
        fake.reset();
        heard.clear();
        defaults().setString(SDKUserDefaults::webrtc_host, "calls.palvero.test");
        makeActive(activeCall(c.initiator, c.group, c.type));
        startForActiveCall();

        // The order is part of the check: these fixed messages, then the case's tail, then the
        // parties and the domain.
        std::vector<std::string> expected{
            "setDefaultLayout:=true",    "setIsInitiator:=false",    "setSessionID:=\"s1\"",
            "setMode:=\"DEFAULT\"",      "setAppID:=\"A1\"",         "setRegion:=\"eu\"",
            "setAnalyticsSettings:",     "setIsSingleMode:=true",    "setView:={\"view\":51729}",
            "setStartAudioMuted:=false", "setStartVideoMuted:=false"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        expected.insert(
            expected.end(),
            {"setRtcUser:", "setRtcReveiver:", "setDomain:=\"calls.palvero.test\"", "setRtcInitiator:"});
        std::vector<std::string> sent = fake.sent("PalveroRTCViewBuilder");
        // Cuts the messages that carry dictionaries down to their names, so setRtcUser:={...}
        // becomes setRtcUser:. The list then checks their place, and the lastValue checks below
        // compare their contents.
        for (auto& s : sent)
            if (s.rfind("setAnalyticsSettings:", 0) == 0 || s.rfind("setRtc", 0) == 0)
                s = s.substr(0, s.find('='));
        EXPECT_EQ(sent, expected);
        // Nothing is stored for analytics here, so these are the defaults; the host name contains
        // the app's region, eu.
        EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setAnalyticsSettings:"),
                  (Json{{"ANALYTICS_HOST", "metrics-eu.palvero.chat"},
                        {"ANALYTICS_VERSION", "v1"},
                        {"ANALYTICS_PING_DISABLED", true},
                        {"ANALYTICS_USE_SSL", true}}));
        // The name is "Ann", not the call's "Name of alice": this dictionary comes from the stored
        // login, with the token and the resource added. The missing avatar is sent as an empty
        // text.
        EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setRtcUser:"), (Json{{"uid", "alice"},
                                                                                {"name", "Ann"},
                                                                                {"avatar", ""},
                                                                                {"jwt", "tok-1"},
                                                                                {"resource", resourceId()}}));
        EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setRtcReveiver:"), c.receiver);
        EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setRtcInitiator:"), c.initiatorDictionary);

        // The view gets two messages, its builder and then the start, so all settings have to be
        // in the builder by that time.
        EXPECT_EQ(fake.sent("PalveroRTCView"),
                  (std::vector<std::string>{builderOfViewFrom(fake), "startSession"}));
        std::vector<std::string> registered;
        for (const Json& e : fake.entries("register")) registered.push_back(e["message"]);
        EXPECT_EQ(registered,
                  (std::vector<std::string>{
                      "RTCEventOnButtonPressed:", "RTCEventOnCallEnded:", "RTCEventOnUserJoinned:",
                      "RTCEventOnLeft:", "RTCEventOnUserListChanged:", "RTCEventOnAudioDeviceListChanged:"}));
        EXPECT_TRUE(fake.refused().empty()) << fake.log().dump();
        EXPECT_TRUE(Palvero::isCallOngoing());
        // makeActive left the timer running, so this shows that the start stopped it.
        EXPECT_FALSE(CallTimer::shared().isRunning());
        EXPECT_TRUE(heard.empty());
    }
    // The token request names the logged-in user and the active call's session.
    ASSERT_FALSE(requestsTo("/me/jwt").empty());
    EXPECT_EQ(Json::parse(*requestsTo("/me/jwt").back().body),
              (Json{{"uid", "alice"}, {"sessionId", "s1"}, {"passthrough", Json::object()}}));
}

TEST_F(CallViewTest, StoredCallsRegionAndAnalyticsValuesWinOverTheDefaults) {
    // The calls region is stored apart from the app's region, which stays eu; the builder must get
    // "us".
    defaults().setString(SDKUserDefaults::KEY_RTC_REGION, "us");
    defaults().setString(SDKUserDefaults::analytics_host, "stats.example.test");
    defaults().setString(SDKUserDefaults::analytics_version, "v2");
    // The two stored values are false while their defaults are true. This catches code that takes
    // a stored false for a missing value.
    defaults().setBool(SDKUserDefaults::analytics_ping_disabled, false);
    defaults().setBool(SDKUserDefaults::analytics_use_ssl, false);
    makeActive(activeCall());
    startForActiveCall();
    EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setRegion:"), "us");
    EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setAnalyticsSettings:"),
              (Json{{"ANALYTICS_HOST", "stats.example.test"},
                    {"ANALYTICS_VERSION", "v2"},
                    {"ANALYTICS_PING_DISABLED", false},
                    {"ANALYTICS_USE_SSL", false}}));
}

TEST_F(CallViewTest, ADirectSessionFromSettingsMakesItsOwnCallAndSendsTheSettings) {
    // Some settings arrive changed: showEndCallButton(false) becomes
    // setEndCallButtonDisable:=true, and the region given here is not used, since the builder gets
    // eu.
    auto settings = CallSettings::CallSettingsBuilder(view, "Room-7")
                        .showEndCallButton(false)
                        .setAudioOnlyCall(true)
                        .startWithVideoMuted(true)
                        .setDefaultAudioMode(Palvero::AudioMode::bluetooth)
                        .setMode(Palvero::CallMode::spotlight)
                        .setRegion("ignored")
                        .build();
    // Calls the library directly because startWithSettings would run the loop first, and the next
    // checks are about the state before that.
    Palvero::startCall(settings, joined(), left(), listed(), devices(), errors(), ended());
    // The new call is active at once, before anything ran on the loop.
    ASSERT_TRUE(Palvero::getActiveCall());
    // The id is made of v1, the region, the app id and the room, joined by dots in lower case: A1
    // and Room-7 give v1.eu.a1.room-7.
    EXPECT_EQ(Palvero::getActiveCall()->sessionID(), "v1.eu.a1.room-7");
    EXPECT_EQ(Palvero::getActiveCall()->callStatus(), Palvero::callStatus::ongoing);
    EXPECT_EQ(callState().callFlowMode(), Palvero::CallFlowMode::direct);
    loop->runPending();

    // The order differs from that of a session for an active call. Receiver and initiator are
    // empty dictionaries because a direct session knows no parties, and the domain is empty
    // because no host is stored in this test.
    EXPECT_EQ(fake.sent("PalveroRTCViewBuilder"),
              (std::vector<std::string>{
                  "setAppID:=\"A1\"",
                  "setDefaultLayout:=true",
                  "setView:={\"view\":51729}",
                  "setSessionID:=\"v1.eu.a1.room-7\"",
                  "setIsInitiator:=false",
                  "setRtcUser:={\"avatar\":\"\",\"jwt\":\"tok-1\",\"name\":\"Ann\",\"resource\":\"" +
                      resourceId() + "\",\"uid\":\"alice\"}",
                  "setRtcReveiver:={}",
                  "setRtcInitiator:={}",
                  "setIsAudioOnly:=true",
                  "setIsConference:=false",
                  "setEndCallButtonDisable:=true",
                  "setSwitchCameraButtonDisable:=false",
                  "setMuteAudioButtonDisable:=false",
                  "setPauseVideoButtonDisable:=false",
                  "setAudioModeButtonDisable:=false",
                  "setMode:=\"SPOTLIGHT\"",
                  "setStartAudioMuted:=false",
                  "setStartVideoMuted:=true",
                  "setDefaultAudioMode:=\"BLUETOOTH\"",
                  "setRegion:=\"eu\"",
                  "setAnalyticsSettings:={\"ANALYTICS_HOST\":\"metrics-eu.palvero.chat\","
                  "\"ANALYTICS_PING_DISABLED\":true,\"ANALYTICS_USE_SSL\":true,"
                  "\"ANALYTICS_VERSION\":\"v1\"}",
                  "setDomain:=\"\""}));
    EXPECT_EQ(fake.sent("PalveroRTCView"),
              (std::vector<std::string>{builderOfViewFrom(fake), "startSession"}));
    EXPECT_TRUE(fake.refused().empty()) << fake.log().dump();
    EXPECT_FALSE(Palvero::isCallOngoing());  // a direct start leaves the flag alone
}

TEST_F(CallViewTest, ASettingsSessionForTheActiveCallTakesItsPartiesFromTheCall) {
    // With a call active the settings lose to it on three points: the room name, the audio-only
    // choice and the flow mode, which stays default_. Settings such as the view still count.
    makeActive(activeCall("bob", true, Palvero::CallType::audio));
    startWithSettings(
        CallSettings::CallSettingsBuilder(view, "ignored-room").setAudioOnlyCall(false).build());
    std::vector<std::string> sent = fake.sent("PalveroRTCViewBuilder");
    // Skips the app id, layout and view messages and compares the two after them. The initiator
    // value is true although bob started the call.
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 3, sent.begin() + 5),
              (std::vector<std::string>{"setSessionID:=\"s1\"", "setIsInitiator:=true"}));  // a group call
    EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setIsAudioOnly:"), true);  // the call's type wins
    EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setIsConference:"), true);
    EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setRtcReveiver:")["uid"], "g1");
    EXPECT_EQ(callState().callFlowMode(), Palvero::CallFlowMode::default_);
    // Unlike a direct start, this one marks the call as ongoing and stops the ring timer.
    EXPECT_TRUE(Palvero::isCallOngoing());
    EXPECT_FALSE(CallTimer::shared().isRunning());
}

TEST_F(CallViewTest, AStartWhileAViewRunsChangesNothing) {
    makeActive(activeCall());
    startForActiveCall();
    // Comparing the size of the whole log catches anything the two further starts might send or
    // create, whichever class it concerns.
    const std::size_t entries = fake.log().size();
    startForActiveCall();
    startWithSettings(CallSettings::CallSettingsBuilder(view, "room").build());
    EXPECT_EQ(fake.log().size(), entries);
    EXPECT_EQ(fake.liveObjects(), 3);
    // The running session still ends, and the callbacks of the latest start hear it.
    heard.clear();
    // All starts record into the same `heard`, so the single entry below shows that the earlier
    // callbacks were not called as well.
    EXPECT_EQ(fake.fire("RTCEventOnCallEnded:"), 1);
    loop->runPending();
    EXPECT_EQ(heard, std::vector<std::string>{"ended:s1"});
    EXPECT_EQ(fake.liveObjects(), 0);
    EXPECT_EQ(view->removed, 1);
}

TEST_F(CallViewTest, ChecksBeforeAStartAnswerAtOnceAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(CallViewTest&)> arrange;
        bool withSettings;
        std::string code;
    };
    // Each case breaks one condition of a start. `withSettings` picks the form of startCall, and a
    // missing library is tried with both, once with a call active and ringing.
    const Case cases[] = {
        {"no active call", [](CallViewTest&) {}, false, "ERROR_CALL_NOT_INITIATED"},
        {"no calls library", [](CallViewTest&) { useCallsLibrary(""); }, true, "Framework Not there"},
        {"no calls library, active call",
         [](CallViewTest&) {
             useCallsLibrary("/nonexistent/libpalverixcalls.so");
             makeActive(activeCall());
         },
         false, "Framework Not there"},
        {"calls library of another version",
         [](CallViewTest&) { useCallsLibrary(PALVERO_FAKE_CALLS_OTHER_VERSION); }, true,
         "Framework Not there"},
        {"initiator not a user",
         [](CallViewTest&) {
             auto call = activeCall();
             call->setCallInitiator(std::make_shared<Group>());
             makeActive(call);
         },
         false, "ERROR_INVALID_CALL_PARTICIPANTS"},
        {"group call to a user",
         [](CallViewTest&) {
             auto call = activeCall();
             // The receiver stays the user bob while the type says group, so the two no longer fit
             // together.
             call->setReceiverType(Palvero::ReceiverType::group);
             makeActive(call);
         },
         true, "ERROR_INVALID_CALL_PARTICIPANTS"},
        // Last: it drops the logged-in user.
        {"not logged in", [](CallViewTest&) { storeLoggedOut(); }, true, "ERROR_USER_NOT_LOGGED_IN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetCalls();
        // Cases before this one may have set another library path. The library is forgotten and
        // the fake's path put back before `arrange` makes its own change.
        platform::forgetCallsLibraryForTesting();
        useCallsLibrary(PALVERO_FAKE_CALLS_LIBRARY);
        heard.clear();
        fake.reset();
        c.arrange(*this);
        // Taken after `arrange`, so the comparisons below measure what the start changed and not
        // what the case set up.
        const auto before = callState().snapshot();
        const bool ringing = CallTimer::shared().isRunning();
        const std::size_t requests = http->requestCount();
        if (c.withSettings)
            Palvero::startCall(CallSettings::CallSettingsBuilder(view, "room").build(), joined(), left(),
                               listed(), devices(), errors(), ended());
        else
            Palvero::startCall("s1", view, joined(), left(), listed(), devices(), errors(), ended());
        // Checked before the loop runs: these errors come from inside startCall itself. The pass
        // after it shows that no second answer follows.
        EXPECT_EQ(heard, std::vector<std::string>{"error:" + c.code});
        loop->runPending();
        EXPECT_EQ(heard.size(), 1u);
        // No token is asked for either, so the checks come before the first request.
        EXPECT_EQ(http->requestCount(), requests);
        EXPECT_EQ(callState().currentCall(), before.currentCall);
        EXPECT_EQ(Palvero::isCallOngoing(), before.isCallOngoing);
        EXPECT_EQ(CallTimer::shared().isRunning(), ringing);
        EXPECT_TRUE(fake.entries("new", "PalveroRTCViewBuilder").empty());
        EXPECT_TRUE(fake.entries("new", "PalveroRTCView").empty());
    }
}

TEST_F(CallViewTest, TheSessionIdOfSettingsMustNotBeEmpty) {
    // The empty room is refused before a direct call is made, so no active call is left behind.
    startWithSettings(CallSettings::CallSettingsBuilder(view, "").build());
    EXPECT_EQ(heard, std::vector<std::string>{"error:ERROR_CALL_SESSION_ID_NOT_FOUND"});
    EXPECT_FALSE(Palvero::getActiveCall());
}

TEST_F(CallViewTest, AStartWhoseTokenDoesNotComeStartsNothingAndPutsTheCallStateBack) {
    struct Case {
        std::string body;
        long status;
        std::string heard;
    };
    // The first body arrives with status 200 but cannot be parsed, which gives the library's own
    // error code. The second is an error reply, and its code is passed on as it came.
    const Case cases[] = {
        {"this is not JSON", 200, "error:ERROR_JSON_EXCEPTION"},
        {R"({"error":{"code":"ERR_TOKEN","message":"no"}})", 500, "error:ERR_TOKEN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        resetCalls();
        heard.clear();
        answerToken(c.body, c.status);
        makeActive(activeCall());  // ringing
        startForActiveCall();
        EXPECT_EQ(heard, std::vector<std::string>{c.heard});
        // The builder gets no message before the token is there, so a failed token leaves nothing
        // half filled.
        EXPECT_TRUE(fake.entries("send", "PalveroRTCViewBuilder").empty());
        EXPECT_FALSE(Palvero::isCallOngoing());
        // The start had stopped the timer and set the ongoing flag while it waited for the token.
        // Both go back, so the call rings on and can be started again.
        EXPECT_TRUE(CallTimer::shared().isRunning());
        EXPECT_EQ(Palvero::getActiveCall()->sessionID(), "s1");

        // A direct start that fails leaves no call behind.
        resetCalls();
        heard.clear();
        startWithSettings(CallSettings::CallSettingsBuilder(view, "room").build());
        EXPECT_EQ(heard, std::vector<std::string>{c.heard});
        EXPECT_FALSE(Palvero::getActiveCall());
    }
}

TEST_F(CallViewTest, PartiesThatChangeWhileTheTokenIsOnItsWayFailTheStartAndPutTheStateBack) {
    // Holding the replies keeps the start waiting for its token, which makes the state in between
    // visible: the flag is already set and the timer stopped.
    http->hold(true);
    auto call = activeCall();
    makeActive(call);  // ringing
    startForActiveCall();
    EXPECT_TRUE(Palvero::isCallOngoing());
    EXPECT_FALSE(CallTimer::shared().isRunning());
    // `call` is the very object held by the call state, so the change reaches the waiting start.
    // The parties were right when it began and have to be checked again once the token arrives.
    call->setCallReceiver(std::make_shared<Group>());  // a user call to a group
    http->hold(false);
    http->release();
    loop->runPending();
    EXPECT_EQ(heard, std::vector<std::string>{"error:ERROR_INVALID_CALL_PARTICIPANTS"});
    EXPECT_TRUE(fake.entries("new", "PalveroRTCView").empty());
    EXPECT_EQ(fake.liveObjects(), 0);  // the half-filled builder is given back
    EXPECT_FALSE(Palvero::isCallOngoing());
    EXPECT_TRUE(CallTimer::shared().isRunning());
    // Compares pointers: the same call object is active again, not a copy with the same id.
    EXPECT_EQ(Palvero::getActiveCall(), call);
}

TEST_F(CallViewTest, ACallsLibraryWithoutAClassOfTheSessionFailsTheStartAndGivesBackWhatItMade) {
    // The view is made from the builder. When the view's class is the missing one, a builder
    // already exists and must be released, which the count of 0 below checks.
    for (const char* missing : {"PalveroRTCViewBuilder", "PalveroRTCView"}) {
        SCOPED_TRACE(missing);
        resetCalls();
        loop->runPending();
        fake.reset();
        heard.clear();
        fake.refuseClass(missing);
        makeActive(activeCall());
        startForActiveCall();
        EXPECT_EQ(heard, std::vector<std::string>{"error:Framework Not there"});
        EXPECT_EQ(fake.liveObjects(), 0);
        EXPECT_FALSE(Palvero::isCallOngoing());
        EXPECT_TRUE(CallTimer::shared().isRunning());
    }
}

TEST_F(CallViewTest, ATokenReplyWithoutATokenStartsWithAnEmptyOne) {
    // All three bodies are valid JSON but hold no token: an object without the field, a text and
    // an array. They start the session with an empty jwt, whereas a body that is no JSON fails the
    // start.
    for (const char* body : {R"({"data":{}})", R"("just a text")", R"([1,2])"}) {
        SCOPED_TRACE(body);
        resetCalls();
        loop->runPending();
        fake.reset();
        answerToken(body);
        makeActive(activeCall());
        startForActiveCall();
        EXPECT_EQ(fake.lastValue("PalveroRTCViewBuilder", "setRtcUser:")["jwt"], "");
        // The builder and startSession messages: the session did start.
        EXPECT_EQ(fake.sent("PalveroRTCView").size(), 2u);
    }
}

TEST_F(CallViewTest, AReplyForAStartThatWasOvertakenStartsNothing) {
    http->hold(true);
    makeActive(activeCall());
    startForActiveCall();
    // The call ends while its token is on the way.
    detail::clearActiveCall();
    loop->runPending();
    http->hold(false);
    http->release();
    loop->runPending();
    EXPECT_TRUE(fake.entries("send", "PalveroRTCViewBuilder").empty());
    // The overtaken start stays silent: its late reply leads neither to an error nor to an ended
    // callback.
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace palvero::testing
