// The main road against the loopback chat service over real HTTPS and WSS on the real event loop:
// log in, receive one frame of each kind, log out, and start up again from the stored state.
#include "HostApp.hpp"
#include "support/ChatSamples.hpp"

#include <thread>

namespace palvero::e2e {
namespace {

class MainRoadTest : public ::testing::Test {
  protected:
    void SetUp() override { registerDelegates(events); }

    test::ChatService service;
    LibraryProcess library{service.httpsPort(), service.wssPort(), service.caPem(), "main"};
    std::shared_ptr<RecordingDelegates> events = std::make_shared<RecordingDelegates>();
};

TEST_F(MainRoadTest, LoginReceiveEveryKindLogoutAndRestore) {
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("alice"), "ok:alice");
    ASSERT_TRUE(events->waitFor("connected"));
    EXPECT_EQ(Palvero::getConnectionStatus(), Palvero::ConnectionStatus::connected);
    EXPECT_EQ(service.logins(), 1);

    // One frame of each kind, as other users' devices and the service send them.
    service.pushMessage(test::textMessageJson(101, "bob", "alice", "hello"));
    service.pushMessage(test::mediaMessageJson(102, "bob", "alice"));
    service.pushMessage(test::customMessageJson(103, "bob", "alice"));
    service.pushMessage(test::joinedActionJson(104, "carol", "team"));
    const Json bob = {{"uid", "bob"}, {"name", "Bob"}};
    service.push("receipts", "bob", "alice", "user",
                 {{"action", "read"}, {"messageId", "101"}, {"user", bob}, {"timestamp", 1700000100}});
    service.push("typing_indicator", "bob", "alice", "user", {{"action", "started"}, {"user", bob}});
    service.push("transient_message", "bob", "alice", "user", {{"data", {{"live", true}}}, {"user", bob}});
    service.push("presence", "bob", "alice", "user", {{"action", "available"}, {"user", bob}});
    // Malformed frames are dropped without harm.
    service.wss().pushText("not json");
    service.push("message", "bob", "alice", "user", Json::array());
    service.push("message", "bob", "alice", "user", {{"id", "x"}, {"category", 5}});

    for (const char* expected : {"text:bob:hello", "media:bob:102", "custom:bob:", "joined:carol:team",
                                 "read:101:bob", "typing-started:bob:alice", "transient:bob:", "online:bob"})
        EXPECT_TRUE(events->waitFor(expected)) << expected;
    EXPECT_EQ(Palvero::getLastDeliveredMessageId(), 104);

    // Logout: the socket closes and the service hears about it.
    auto loggedOut = std::make_shared<Outcome<std::string>>();
    Palvero::logout([loggedOut](const std::string& text) { loggedOut->set(text); });
    EXPECT_EQ(loggedOut->wait(), "User logged out successfully.");
    EXPECT_TRUE(events->has("logout"));
    EXPECT_TRUE(service.wss().waitFor([](const test::TestWssServer::Record& r) { return r.open == 0; }));
    EXPECT_TRUE(service.rest().waitForRequests(3, 10s));
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);

    // Log in again, then "restart" the host app: the stored login comes back without a new login.
    ASSERT_EQ(loginAndWait("alice"), "ok:alice");
    ASSERT_TRUE(events->waitFor("connected"));
    const int loginsBefore = service.logins();
    LibraryProcess::freshLibrary();
    events = std::make_shared<RecordingDelegates>();
    registerDelegates(events);
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_TRUE(Palvero::getLoggedInUser());
    EXPECT_EQ(Palvero::getLoggedInUser()->uid(), "alice");
    EXPECT_TRUE(events->waitFor("connected"));
    EXPECT_EQ(service.logins(), loginsBefore);
    service.pushMessage(test::textMessageJson(105, "bob", "alice", "after restart"));
    EXPECT_TRUE(events->waitFor("text:bob:after restart"));
}

// Palvero::shutdown() and a second start-up in the same process bring the stored login back as a new
// process's start does: a new socket, pushed messages, the heartbeat, and no new login.
TEST_F(MainRoadTest, ShutdownAndAStartAgainBringBackTheSocketAndTheHeartbeat) {
    service.setHeartbeat(true);
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("alice"), "ok:alice");
    ASSERT_TRUE(events->waitFor("connected"));

    Palvero::shutdown();
    EXPECT_EQ(Palvero::getConnectionStatus(), Palvero::ConnectionStatus::disconnected);
    // The test's network settings went with the workers; a host app's real ones are made anew.
    test::ChatService::connectLibrary(service.httpsPort(), service.wssPort(), service.caPem());
    events->clear();
    const int heartbeatsBefore = service.heartbeats();

    ASSERT_EQ(LibraryProcess::startUp(), "");
    EXPECT_TRUE(events->waitFor("connected"));
    EXPECT_TRUE(service.wss().waitFor([](const test::TestWssServer::Record& r) { return r.upgraded == 2; }));
    EXPECT_EQ(Palvero::getConnectionStatus(), Palvero::ConnectionStatus::connected);
    service.pushMessage(test::textMessageJson(201, "bob", "alice", "after shutdown"));
    EXPECT_TRUE(events->waitFor("text:bob:after shutdown"));
    // The heartbeat starts with a report at once.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (service.heartbeats() == heartbeatsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(service.heartbeats(), heartbeatsBefore);
    EXPECT_EQ(service.logins(), 1);
}

}  // namespace
}  // namespace palvero::e2e
