// The socket controller with the real client, the real loop and the test WSS server.
#include <condition_variable>
#include <mutex>

#include "RealtimeFixture.hpp"
#include "facade/Runtime.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestWssServer.hpp"

namespace palvero::testing {
namespace {

using namespace std::chrono_literals;
using detail::SDKUserDefaults;
using test::TestWssServer;

// Runs the controller against a TLS server on the loopback address, with real threads and real
// time. SetUp lets the base fixture install its fakes, then removes the loop, clock and socket
// factory again and points the chat host at the test server. Events arrive on other threads, so
// tests wait on conditions with a time limit instead of advancing a loop.
class SocketOverTlsTest : public RealtimeTest {
  protected:
    void SetUp() override {
        RealtimeTest::SetUp();
        platform::setClock(nullptr);
        platform::setEventLoop(nullptr);  // the real loop
        platform::setWebSocketFactory(nullptr);
        platform::WebSocketTestOverrides o;
        // The controller still asks for the stored host and port 443; only the connection is led
        // to the server's own port.
        o.connectTo["chat.palvero.chat"] = {"127.0.0.1", server.port()};
        o.extraCaPem = test::testCertificates().caCertPem();
        platform::setWebSocketTestOverrides(o);
        // Replaces the base hook, which appends without a lock, and wakes waitReceived.
        detail::Runtime::Testing::setIncomingText([this](const std::string& t, const detail::SessionTicket&) {
            std::lock_guard lock(m);
            received.push_back(t);
            cv.notify_all();
        });
        storeChatHost("chat.palvero.chat", "443");
        defaults().setString(SDKUserDefaults::KEY_APPID, "app-1");
        defaults().setString(SDKUserDefaults::KEY_JWT, "jwt-1");
    }
    void TearDown() override {
        // The controller, the socket worker and the loop end before the base TearDown clears the
        // hooks, so no callback runs into a fixture being taken apart.
        detail::PalveroSocketController::resetShared();
        platform::shutdownWebSocketWorker();
        platform::shutdownEventLoop();
        platform::setWebSocketTestOverrides({});
        RealtimeTest::TearDown();
    }
    bool waitReceived(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return received.size() >= n; });
    }

    TestWssServer server;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> received;
};

TEST_F(SocketOverTlsTest, AuthenticatesAndReconnectsAfterADrop) {
    controller()->connect();
    ASSERT_TRUE(server.waitFor([](const TestWssServer::Record& r) { return r.frames.size() == 1; }));
    const Json auth = Json::parse(server.record().frames[0]);
    EXPECT_EQ(auth["type"], "auth");
    EXPECT_EQ(auth["appId"], "app-1");
    EXPECT_EQ(auth["body"]["auth"], "jwt-1");
    ASSERT_TRUE(waitReceived(1));  // the server's auth answer reaches the incoming reader
    {
        // The hook may append on another thread, so received is read under its lock.
        std::lock_guard lock(m);
        const Json answer = Json::parse(received[0]);
        EXPECT_EQ(answer["deviceId"], auth["deviceId"]);
        EXPECT_EQ(answer["body"]["status"], "OK");
    }
    EXPECT_TRUE(controller()->isConnected());

    // A drop without a close frame: shouldLogout still reads false, so the controller connects at once.
    server.dropAll();
    ASSERT_TRUE(server.waitFor(
        [](const TestWssServer::Record& r) { return r.upgraded == 2 && r.frames.size() == 2; }));
    EXPECT_EQ(Json::parse(server.record().frames[1])["body"]["auth"], "jwt-1");
}

TEST_F(SocketOverTlsTest, AServerOfAnotherCaIsNeverConnected) {
    auto otherCa = test::CertificateSet::make(test::defaultTestHostNames(), {"127.0.0.1"}, "Some Other CA");
    TestWssServer stranger(otherCa.get());
    // This replaces the fixture's overrides as a whole, so the CA has to be given again. It is
    // still the usual test CA, which did not issue the stranger's certificate.
    platform::WebSocketTestOverrides o;
    o.connectTo["chat.palvero.chat"] = {"127.0.0.1", stranger.port()};
    o.extraCaPem = test::testCertificates().caCertPem();
    platform::setWebSocketTestOverrides(o);
    controller()->connect();
    ASSERT_TRUE(waitForLog("websocket encountered an error: TLS handshake failed"));
    EXPECT_FALSE(controller()->isConnected());
    EXPECT_TRUE(controller()->isAccidentalDisconnect());  // the failed connect arrived as an error event
    // The upgrade request travels inside TLS, so a failed handshake means the server never saw
    // one.
    EXPECT_EQ(stranger.record().upgraded, 0);
}

}  // namespace
}  // namespace palvero::testing
