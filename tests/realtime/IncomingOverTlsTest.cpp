// Incoming frames over the real client, the real loop and the test WSS server: the server's auth
// answer registers the login, and the frames it pushes reach the host app's delegates.
#include "IncomingRecorder.hpp"
#include "RealtimeFixture.hpp"
#include "config/ConfigState.hpp"
#include "facade/Runtime.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestWssServer.hpp"

namespace palvero::testing {
namespace {

using namespace std::chrono_literals;
using detail::SDKUserDefaults;
using test::TestWssServer;

class IncomingOverTlsTest : public RealtimeTest {
  protected:
    void SetUp() override {
        RealtimeTest::SetUp();
        detail::Runtime::Testing::setIncomingText(nullptr);
        platform::setClock(nullptr);
        platform::setEventLoop(nullptr);  // the real loop
        platform::setWebSocketFactory(nullptr);
        platform::WebSocketTestOverrides o;
        o.connectTo["chat.palvero.chat"] = {"127.0.0.1", server.port()};
        o.extraCaPem = test::testCertificates().caCertPem();
        platform::setWebSocketTestOverrides(o);
        storeChatHost("chat.palvero.chat", "443");
        defaults().setString(SDKUserDefaults::KEY_APPID, "app-1");
        defaults().setString(SDKUserDefaults::KEY_JWT, "jwt-1");
        defaults().setString(SDKUserDefaults::KEY_UID, "me");
        recorder = std::make_shared<IncomingRecorder>();
        recorder->install();
    }
    void TearDown() override {
        detail::PalveroSocketController::resetShared();
        platform::shutdownWebSocketWorker();
        platform::shutdownEventLoop();
        platform::setWebSocketTestOverrides({});
        RealtimeTest::TearDown();
    }

    TestWssServer server;
    std::shared_ptr<IncomingRecorder> recorder;
};

TEST_F(IncomingOverTlsTest, PushedFramesReachTheDelegates) {
    controller()->connect();
    // The server answers the auth frame with its own device id echoed: the login is registered.
    ASSERT_TRUE(server.waitFor([](const TestWssServer::Record& r) { return r.frames.size() == 1; }));

    server.pushText(frames::typing(R"("started")", "group"));
    server.pushText(frames::message(frames::textMessage("5")));
    server.pushText("not a frame");
    server.pushText(
        frames::envelope("presence", R"({"action":"available","user":{"uid":"u2","name":"U2"}})"));
    ASSERT_TRUE(recorder->waitFor(3)) << ::testing::PrintToString(recorder->calls());
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"typingStarted g1 group by u2 meta -",
                                                           "text 5 hi latest 5", "online u2"}));
    // Frames of one connection arrive in order, so the auth answer was handled before the first push.
    EXPECT_EQ(defaults().getBool(SDKUserDefaults::isRegisteredForXmpp), true);
    EXPECT_EQ(state().connectionStatus, PalveroTypes::ConnectionStatus::connected);
    EXPECT_TRUE(controller()->shouldLogout());
}

}  // namespace
}  // namespace palvero::testing
