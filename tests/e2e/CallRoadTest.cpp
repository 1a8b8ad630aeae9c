// Calls against the loopback chat service over real HTTPS and WSS: a call placed and answered, then
// ended by the other side, and an incoming call cancelled by its caller, with every call message
// arriving as a realtime frame.
#include "HostApp.hpp"
#include "palvero/model/Call.hpp"
#include "support/CallService.hpp"

namespace palvero::e2e {
namespace {

class CallRoadTest : public ::testing::Test {
  protected:
    void SetUp() override { registerDelegates(events); }

    // Waits until the active call's session id is `session` (none: no active call).
    static bool activeBecomes(const std::optional<std::string>& session) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < deadline;) {
            auto call = Palvero::getActiveCall();
            if ((call ? call->sessionID() : std::nullopt) == session) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    test::ChatService service;
    LibraryProcess library{service.httpsPort(), service.wssPort(), service.caPem(), "calls"};
    std::shared_ptr<RecordingDelegates> events = std::make_shared<RecordingDelegates>();
};

TEST_F(CallRoadTest, APlacedCallIsAnsweredAndEndedByTheOtherSide) {
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("alice"), "ok:alice");
    ASSERT_TRUE(events->waitFor("connected"));
    service.rest().route(
        "POST", "", "/v3.0/calls",
        test::ScriptedResponse::json(200, {{"data", test::callMessage("sess-1", "initiated", "alice")}}));

    auto placed = std::make_shared<Outcome<std::string>>();
    Palvero::initiateCall(
        std::make_shared<Call>("bob", Palvero::CallType::audio, Palvero::ReceiverType::user),
        [placed](const std::shared_ptr<Call>& c) { placed->set(c->sessionID().value_or("")); },
        [placed](const PalveroException& e) { placed->set("error:" + e.errorCode()); });
    ASSERT_EQ(placed->wait(), "sess-1");
    EXPECT_TRUE(activeBecomes("sess-1"));

    service.pushMessage(test::callMessage("sess-1", "ongoing", "alice"));
    EXPECT_TRUE(events->waitFor("call-accepted"));
    service.pushMessage(test::callMessage("SESS-1", "ended", "alice"));
    EXPECT_TRUE(activeBecomes(std::nullopt));
}

TEST_F(CallRoadTest, AnIncomingCallIsCancelledByItsCaller) {
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("alice"), "ok:alice");
    ASSERT_TRUE(events->waitFor("connected"));

    service.pushMessage(test::callMessage("sess-7", "initiated", "bob"));
    ASSERT_TRUE(events->waitFor("call-incoming"));
    service.pushMessage(test::callMessage("sess-7", "cancelled", "bob"));
    EXPECT_TRUE(events->waitFor("call-cancelled"));
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
}

}  // namespace
}  // namespace palvero::e2e
