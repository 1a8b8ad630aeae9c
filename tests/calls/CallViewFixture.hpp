// A logged-in library (app "A1", region "eu", user "alice") with the fake calls library configured,
// a recording call view, the host app's view callbacks recorded in order, and the call-token reply
// scripted.
#pragma once

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeCalls.hpp"
#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/RTCVideoChatController.hpp"
#include "facade/FacadeFixture.hpp"
#include "palvero/calls/AudioDevice.hpp"
#include "palvero/calls/CallSettings.hpp"
#include "palvero/calls/CallView.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/Group.hpp"
#include "platform/CallsLibraryLoader.hpp"

namespace palvero::testing {

/// A host app's view: a fixed handle, and a count of the times it was taken out of the layout.
class RecordingView final : public CallView {
  public:
    // The handle is 51729 in decimal, the number the start tests expect in the setView: message.
    // It is a marker and must not be dereferenced.
    void* nativeHandle() const override { return reinterpret_cast<void*>(std::uintptr_t{0xCA11}); }
    void removeFromSuperview() override { ++removed; }
    int removed = 0;
};

class CallViewTest : public FacadeTest {
  protected:
    // The order matters: the environment variable and the library held from before are dropped
    // before the fake's path is set, and the login is stored before startUp runs. The resets come
    // after the loop is drained, so that nothing left over from the start-up shows in a test.
    void SetUp() override {
        FacadeTest::SetUp();
        ::unsetenv("PALVERO_CALLS_LIBRARY");
        platform::forgetCallsLibraryForTesting();
        useCallsLibrary(PALVERO_FAKE_CALLS_LIBRARY);
        storeLogin("alice");
        ASSERT_EQ(startUp("A1", "eu"), "");
        loop->runPending();
        resetCalls();
        fake.reset();
        answerToken(R"({"data":{"token":"tok-1"}})");
    }
    // The calls are reset first and the loop is drained next, so that work posted by the reset
    // still finds the library, the view and `heard`. After that the library is forgotten.
    void TearDown() override {
        resetCalls();
        loop->runPending();
        platform::forgetCallsLibraryForTesting();
        FacadeTest::TearDown();
    }
    // The controller, the timer and the call state are shared by the whole process, so a session
    // left by one test would reach the next. Tests with several rounds call this between rounds
    // too.
    static void resetCalls() {
        detail::RTCVideoChatController::shared()->resetForTesting();
        detail::CallTimer::shared().stopTimer();
        detail::callState().reset();
    }
    /// No logged-in user in memory nor in the cache.
    static void storeLoggedOut() {
        detail::sessionState().setCachedLoggedInUser(nullptr);
        detail::DBHelper::dropTables(false);
    }
    static void useCallsLibrary(const std::string& path) {
        HostApp::install(HostApp::current().setCallsLibraryPath(path));
    }

    /// Answers "/me/jwt" with `body` (status 200) and every "/calls" request with `callReply`.
    void answerToken(std::string body, long status = 200) {
        // The body and status of the token reply are fixed by this call, but callStatusCode and
        // callReply are read through `this` at each request. A test can therefore change those two
        // at any time, and needs another answerToken for a new token reply.
        http->setHandler([this, body = std::move(body), status](const platform::HttpRequest& r) {
            platform::HttpResponse response;
            response.headers = {{"Content-Type", "application/json"}};
            if (r.url.find("/me/jwt") != std::string::npos) {
                response.status = status;
                response.body = body;
            } else {
                response.status = callStatusCode;
                response.body = callReply;
            }
            return response;
        });
    }

    /// An active call "s1" between alice and `other` (or the group "g1"), as a reply would have made it.
    static std::shared_ptr<Call> activeCall(const std::string& initiator = "alice", bool group = false,
                                            Palvero::CallType type = Palvero::CallType::audio) {
        auto call = std::make_shared<Call>(
            group ? "g1" : "bob", type, group ? Palvero::ReceiverType::group : Palvero::ReceiverType::user);
        call->setSessionID("s1");
        call->setCallStatus(Palvero::callStatus::ongoing);
        auto user = [](const std::string& uid) {
            auto u = std::make_shared<User>();
            u->setUid(uid);
            u->setName("Name of " + uid);
            u->setAvatar("https://img.test/" + uid);
            return u;
        };
        call->setCallInitiator(user(initiator));
        if (group) {
            auto g = std::make_shared<Group>("g1", "Team", Palvero::groupType::public_, std::nullopt);
            g->setIcon("https://img.test/g1");
            call->setCallReceiver(g);
        } else {
            // The receiver is the other party: alice calls bob, and bob calls alice. In a group
            // call the receiver is g1 whoever starts it.
            call->setCallReceiver(user(initiator == "alice" ? "bob" : "alice"));
        }
        return call;
    }
    static void makeActive(std::shared_ptr<Call> call, bool ringing = true) {
        detail::callState().adoptCall(std::move(call));
        // The running timer stands for a call that still rings. Its callback is empty, because the
        // tests look at whether it runs: a successful start must stop it and a failed one must set
        // it going again.
        if (ringing) detail::CallTimer::shared().startTimer([] {});
    }

    // The host app's callbacks, recording into `heard` in order.
    void startForActiveCall() {
        // The session id passed here has no effect on the session, which takes its id from the
        // active call. So makeActive has to come first; without it the start answers
        // ERROR_CALL_NOT_INITIATED.
        Palvero::startCall("ignored", view, joined(), left(), listed(), devices(), errors(), ended());
        loop->runPending();
    }
    // With a call active the session belongs to that call; with none it becomes a direct session
    // named after the room in the settings. The loop is drained before this returns, which hides
    // the state in between.
    void startWithSettings(const CallSettings& settings) {
        Palvero::startCall(settings, joined(), left(), listed(), devices(), errors(), ended());
        loop->runPending();
    }
    Palvero::UserCallback joined() {
        // The callbacks write to this fixture, so they must not run once it is gone. A user
        // without a uid gives "joined:" with nothing after it, while the list callback writes "?"
        // in that place.
        return [this](const std::shared_ptr<User>& u) { heard.push_back("joined:" + u->uid().value_or("")); };
    }
    Palvero::UserCallback left() {
        return [this](const std::shared_ptr<User>& u) { heard.push_back("left:" + u->uid().value_or("")); };
    }
    Palvero::ParticipantsCallback listed() {
        return [this](const std::vector<std::shared_ptr<User>>& users) {
            std::string line = "list:";
            for (const auto& u : users) line += u->uid().value_or("?") + ",";
            heard.push_back(line);
        };
    }
    Palvero::AudioDevicesCallback devices() {
        return [this](const std::vector<std::shared_ptr<AudioDevice>>& list) {
            std::string line = "devices:";
            // A selected device gets a star and each entry ends in a comma, so a selected EARPIECE
            // reads "EARPIECE*,".
            for (const auto& d : list) line += d->mode() + (d->isSelected() ? "*" : "") + ",";
            heard.push_back(line);
        };
    }
    Palvero::ErrorCallback errors() {
        return [this](const PalveroException& e) { heard.push_back("error:" + e.errorCode()); };
    }
    Palvero::CallCallback ended() {
        return [this](const std::shared_ptr<Call>& c) {
            heard.push_back("ended:" + (c && c->sessionID() ? *c->sessionID() : std::string("<none>")));
        };
    }

    /// The requests whose URL holds `part`.
    std::vector<platform::HttpRequest> requestsTo(const std::string& part) const {
        std::vector<platform::HttpRequest> out;
        // Matches any part of the URL and keeps the order of the requests, so a test can take the
        // last token request with back().
        for (auto& r : http->requests())
            if (r.url.find(part) != std::string::npos) out.push_back(r);
        return out;
    }

    FakeCalls fake;
    // One view serves all starts of a test, so its removal count adds up over several sessions
    // unless the test sets it back.
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
    std::vector<std::string> heard;
    long callStatusCode = 200;
    // The reply to ending a call: it carries s1 with the status ended, the session id that
    // activeCall uses.
    std::string callReply = R"({"data":{"id":"9","category":"call","type":"audio","receiverType":"user",
        "receiver":"bob","data":{"entities":{"on":{"entityType":"call","entity":{"sessionid":"s1","status":"ended"}}}}}})";
};

}  // namespace palvero::testing
