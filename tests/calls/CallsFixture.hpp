// A fresh library with a logged-in user "u1" for the call tests: manual event loop in virtual time, a
// scripted call service behind the fake HTTP transport, a call delegate and a call-view side that
// record what they hear.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/CallViewSide.hpp"
#include "facade/FacadeFixture.hpp"
#include "facade/Runtime.hpp"
#include "palvero/model/Call.hpp"
#include "support/CallService.hpp"
#include "support/EventRecorder.hpp"

namespace palvero::testing {

using test::callMessage;

/// The call of `callMessage`.
inline std::shared_ptr<Call> callOf(const Json& message) {
    // A parsed message of another type gives a null pointer here, because the dynamic cast fails
    // softly. Tests that need a call must pass a message that parses as one.
    return std::dynamic_pointer_cast<Call>(Call::callMessageFromJSON(&message).value);
}

// Turns each callback into one line of text, so a test can compare a whole sequence of callbacks
// with a list of strings. The callbacks differ only in the method name they pass to the private
// add.
class RecordingCallDelegate final : public PalveroCallDelegate, public test::EventRecorder {
  public:
    void onIncomingCallReceived(const std::shared_ptr<Call>& call,
                                const std::optional<PalveroException>& e) override {
        add("incoming", call, e);
    }
    void onOutgoingCallAccepted(const std::shared_ptr<Call>& call,
                                const std::optional<PalveroException>& e) override {
        add("accepted", call, e);
    }
    void onOutgoingCallRejected(const std::shared_ptr<Call>& call,
                                const std::optional<PalveroException>& e) override {
        add("rejected", call, e);
    }
    void onIncomingCallCancelled(const std::shared_ptr<Call>& call,
                                 const std::optional<PalveroException>& e) override {
        add("cancelled", call, e);
    }

  private:
    // "<method>:<session id>:<status>" or "<method>:-:<error code>".
    void add(const std::string& method, const std::shared_ptr<Call>& call,
             const std::optional<PalveroException>& e) {
        // The status is read only when there is both a call and a status on it; otherwise the text
        // stays empty.
        std::string status = call && call->callStatus() ? std::string(toString(*call->callStatus())) : "";
        // An error code takes the place of the status, and a null call shows as "-": a failed
        // report reads "rejected:-:ERR_CALL", an answered call "accepted:sess-1:ongoing". The
        // base's add must be named in full, since the add of this class hides it.
        EventRecorder::add(method + ":" + (call ? call->sessionID().value_or("") : "-") + ":" +
                           (e ? e->errorCode() : status));
    }
};

/// The call view's side, recording what the call state asks of it.
class RecordingBridge final : public detail::CallViewSide, public test::EventRecorder {
  public:
    void switchCamera() override { add("switchCamera"); }
    void muteAudio(bool mute) override { add(mute ? "mute" : "unmute"); }
    void pauseVideo(bool pause) override { add(pause ? "pause" : "unpause"); }
    void setAudioMode(PalveroTypes::AudioMode mode) override {
        add("audioMode:" + std::string(toString(mode)));
    }
    void removeAllObjects() override { add("removeAll"); }
    std::shared_ptr<Call> endActiveSession() override {
        add("endActiveSession");
        // Code under test gets no call back from this side; only the request itself is recorded.
        return nullptr;
    }
    void callEnded(const std::shared_ptr<Call>& call) override {
        // "-" stands for a null call, while a call without a session id leaves the part after the
        // colon empty.
        add("callEnded:" + (call ? call->sessionID().value_or("") : std::string("-")));
    }
};

class CallsTest : public FacadeTest {
  protected:
    // The order matters: the base sets up first, leftover call state goes before the login, and
    // the scripted service, the delegate and the bridge are attached only once the library has
    // started. If the start fails, the assertion leaves this method and GoogleTest skips the test
    // body but still runs TearDown.
    void SetUp() override {
        FacadeTest::SetUp();
        resetCalls();
        storeLogin("u1");
        ASSERT_EQ(startUp(), "");
        http->setHandler([this](const platform::HttpRequest& request) { return answer(request); });
        Palvero::setCalldelegate(callDelegate);
        detail::Runtime::Testing::setCallViewSide(bridge);
    }

    void TearDown() override {
        // The bridge is detached before the call state is reset, so the rest of the teardown finds
        // no call view side to record into.
        detail::Runtime::Testing::setCallViewSide(nullptr);
        resetCalls();
        FacadeTest::TearDown();
    }

    // The timer and the call state are shared by the whole process and outlive a fixture, so they
    // are cleared both before and after each test. The timer stops first, so that it cannot fire
    // into a state that was just emptied.
    static void resetCalls() {
        detail::CallTimer::shared().stopTimer();
        detail::callState().reset();
    }

    /// The scripted call service: POST "/calls" places "sess-<n>" (initiated), PUT "/calls/<sid>" answers
    /// that call with the status it was sent. A session id in `failing` answers 500.
    platform::HttpResponse answer(const platform::HttpRequest& request) {
        const auto at = request.url.find("/v3.0/calls");
        // Requests that have nothing to do with calls succeed with empty data, so they do not
        // disturb a call test.
        if (at == std::string::npos) return response(200, R"({"data":{}})");
        // Keeps the count of placed calls consistent if requests are answered on more than one
        // thread.
        std::lock_guard lock(mutex);
        if (request.method == "POST") {
            // The count starts at 0 in each fixture and goes up before use, so the first call of a
            // test is "sess-1" and the second "sess-2". The tests rely on these names.
            const std::string sid = "sess-" + std::to_string(++placed);
            return reply(callMessage(sid, "initiated"));
        }
        // A request other than POST needs a session id in its path: for a URL that stops at
        // "/v3.0/calls" the start would lie past the end of the string, and substr would throw.
        const std::string sid = request.url.substr(at + std::string("/v3.0/calls/").size());
        if (failing.count(sid))
            return response(500, R"({"error":{"code":"ERR_CALL","message":"The call service failed."}})");
        // A request without a body is read as an empty object, which gives an empty status instead
        // of a parse error.
        const Json body = Json::parse(request.body.value_or("{}"));
        return reply(callMessage(sid, body.value("status", "")));
    }

    static platform::HttpResponse response(long status, std::string body) {
        platform::HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static platform::HttpResponse reply(const Json& message) {
        return response(200, Json{{"data", message}}.dump());
    }

    /// The "/calls" requests sent so far, as "<method> <sid or ''> <status>".
    std::vector<std::string> callRequests() const {
        std::vector<std::string> out;
        for (const auto& r : http->requests()) {
            const auto at = r.url.find("/v3.0/calls");
            if (at == std::string::npos) continue;
            // What follows "/v3.0/calls" is empty for a POST and "/sess-1" for a PUT, whose slash
            // is then dropped. A placed call therefore reads "POST  initiated" with two spaces, an
            // answer "PUT sess-1 unanswered".
            std::string sid = r.url.substr(at + std::string("/v3.0/calls").size());
            if (!sid.empty()) sid.erase(0, 1);
            const Json body = Json::parse(r.body.value_or("{}"));
            out.push_back(r.method + " " + sid + " " + body.value("status", ""));
        }
        return out;
    }

    /// Places a call to u2 and runs the reply; answers the placed call (null on failure).
    std::shared_ptr<Call> placeCall() {
        // This local hides the counter of the same name. The success callback writes to it by
        // reference, so the callback has to run before this method returns.
        std::shared_ptr<Call> placed;
        Palvero::initiateCall(
            std::make_shared<Call>("u2", Palvero::CallType::audio, Palvero::ReceiverType::user),
            [&](const std::shared_ptr<Call>& call) { placed = call; },
            [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); });
        // Runs the work that is waiting without moving virtual time, so the ring timer still has
        // its full forty seconds when the call is handed back.
        loop->runPending();
        return placed;
    }

    static std::optional<std::string> activeSession() { return detail::callState().activeSessionId(); }

    std::mutex mutex;
    int placed = 0;
    std::set<std::string> failing;
    // A test that replaces the delegate or the bridge must also register the new one, since the
    // library keeps using the one it was given.
    std::shared_ptr<RecordingCallDelegate> callDelegate = std::make_shared<RecordingCallDelegate>();
    std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
};

}  // namespace palvero::testing
