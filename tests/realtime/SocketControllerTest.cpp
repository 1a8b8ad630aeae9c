// The socket controller against the scripted client on the manual loop, in virtual time.
#include <latch>
#include <thread>

#include "RealtimeFixture.hpp"

namespace palvero::testing {
namespace {

using Status = PalveroTypes::ConnectionStatus;
using detail::SDKUserDefaults;

TEST_F(RealtimeTest, SocketUrlComesFromTheFirstStoredHostAndThePort) {
    struct Case {
        std::optional<std::string> override_, appSpecific, plain, port;
        std::optional<std::string> url;  // none: no client is made
    };
    const std::vector<Case> cases{
        {"o.example", "a.example", "p.example", "443", "wss://o.example:443/"},
        {std::nullopt, "a.example", "p.example", "443", "wss://a.example:443/"},
        {std::nullopt, std::nullopt, "h", "443", "wss://h:443/"},
        {std::nullopt, std::nullopt, "h", std::nullopt, "wss://h:/"},
        {std::nullopt, std::nullopt, std::nullopt, "443", std::nullopt},
        {"", "a.example", "p.example", "443", std::nullopt},  // an empty host is taken and makes no URL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.value_or("none"));
        // TearDown and SetUp are run by hand so that each row gets a new factory. Otherwise last()
        // would still return the client of an earlier row and the rows that expect none would
        // fail.
        TearDown();
        SetUp();
        defaults().setString(SDKUserDefaults::chat_host_override, c.override_);
        defaults().setString(SDKUserDefaults::chat_host_app_specific, c.appSpecific);
        defaults().setString(SDKUserDefaults::chat_host, c.plain);
        defaults().setString(SDKUserDefaults::chat_wss_port, c.port);
        controller()->connect();
        // Without a URL the connect ends before the factory is asked, and the status stays
        // disconnected instead of moving to connecting.
        if (!c.url) {
            EXPECT_EQ(factory->last(), nullptr);
            EXPECT_EQ(state().connectionStatus, Status::disconnected);
            continue;
        }
        ASSERT_NE(factory->last(), nullptr);
        EXPECT_EQ(factory->last()->url(), *c.url);
        EXPECT_EQ(factory->last()->timeoutMs(), 5000);
        EXPECT_EQ(factory->last()->connectCalls(), 1);
        // Nothing in this test runs the loop, so connect() itself sets this status; it does not
        // wait for an event of the client.
        EXPECT_EQ(state().connectionStatus, Status::connecting);
    }
}

TEST_F(RealtimeTest, ConnectedEventAuthenticatesAndStartsOneKeepAlive) {
    storeChatHost();
    defaults().setString(SDKUserDefaults::KEY_JWT, "the-jwt");
    auto client = connectAndOpen();
    EXPECT_TRUE(controller()->isConnected());
    // When connectAndOpen() returns, the connected event has been handled, and the auth message is
    // the only text sent so far.
    ASSERT_EQ(client->texts().size(), 1u);
    const Json auth = Json::parse(client->texts()[0]);
    EXPECT_EQ(auth["type"], "auth");
    EXPECT_EQ(auth["body"]["auth"], "the-jwt");

    client->emitConnected();  // a second connected event schedules no second keep-alive
    loop->runPending();
    // The keep-alive period is 15 seconds: no ping at 14,999 ms, one at 15,000, then two more at
    // 30,000 and 45,000. Had the second connected event started a timer of its own, six pings
    // would be recorded instead of three.
    loop->advance(14'999);
    EXPECT_TRUE(client->pings().empty());
    loop->advance(1);
    loop->advance(30'000);
    EXPECT_EQ(client->pings(), (std::vector<std::string>{R"({"action":"ping"})", R"({"action":"ping"})",
                                                         R"({"action":"ping"})"}));
    EXPECT_TRUE(logged("Ping sent successfully"));
    EXPECT_TRUE(logged("Auth data send through socket successfully"));
    EXPECT_FALSE(anyLogContains("the-jwt"));  // the realtime token is never printed
}

// A missing token does not hold the auth message back: it still goes out, with an empty string in
// body.auth.
TEST_F(RealtimeTest, ConnectWithoutATokenSendsAnEmptyOne) {
    storeChatHost();
    auto client = connectAndOpen();
    EXPECT_EQ(Json::parse(client->texts().at(0))["body"]["auth"], "");
}

TEST_F(RealtimeTest, ConnectWhileConnectedKeepsTheLiveLink) {
    storeChatHost();
    auto first = connectAndOpen();
    // The test writes the connected status itself, because no auth answer is handled here.
    detail::realtimeState().update([](detail::RealtimeValues& v) { v.connectionStatus = Status::connected; });
    debugLines.clear();
    controller()->connect();
    EXPECT_EQ(factory->clients().size(), 1u);
    EXPECT_EQ(controller()->socket(), first);
    EXPECT_EQ(state().connectionStatus, Status::connected);
    // The link still works: the keep-alive and its drop reach the controller.
    loop->advance(15'000);
    EXPECT_EQ(first->pings().size(), 1u);
    // With this flag set the drop schedules no connect of its own, so the second client below can
    // only come from the explicit connect().
    controller()->setShouldLogout(true);
    first->emitDisconnected("gone", 1006);
    loop->runPending();
    EXPECT_EQ(state().connectionStatus, Status::disconnected);
    // The drop has ended the live link, so the same call that was ignored above now makes a new
    // client.
    controller()->connect();
    EXPECT_EQ(factory->clients().size(), 2u);
    EXPECT_EQ(factory->last()->connectCalls(), 1);
}

TEST_F(RealtimeTest, DropOfAConnectedLinkReportsOnceAndStopsTheKeepAlive) {
    storeChatHost();
    auto client = connectAndOpen();
    detail::realtimeState().update([](detail::RealtimeValues& v) { v.connectionStatus = Status::connected; });
    controller()->setShouldLogout(true);  // as after a successful auth answer: no immediate reconnect
    client->emitDisconnected("server going away", 1001);
    loop->runPending();
    EXPECT_FALSE(controller()->isConnected());
    EXPECT_EQ(state().connectionStatus, Status::disconnected);
    EXPECT_TRUE(logged("websocket is disconnected: server going away with code: 1001"));
    // The drop itself ends the ping timer. Left running, it would fire four times in the 60
    // seconds that follow.
    EXPECT_FALSE(detail::isValid(state().pingTimer));
    loop->advance(60'000);
    EXPECT_TRUE(client->pings().empty());
    EXPECT_EQ(factory->clients().size(), 1u);  // no immediate connect

    // A second drop changes nothing more; the status stays as it is for connecting too.
    client->emitCancelled();
    loop->runPending();
    EXPECT_EQ(state().connectionStatus, Status::disconnected);
}

// Counterpart of the drop of a connected link: there the status falls to disconnected, while a
// refused connect leaves it at connecting.
TEST_F(RealtimeTest, DropWhileConnectingLeavesTheStatus) {
    storeChatHost();
    controller()->connect();
    controller()->setShouldLogout(true);
    factory->last()->emitDisconnected("refused", 1006);
    loop->runPending();
    EXPECT_EQ(state().connectionStatus, Status::connecting);
}

// A drop of a registered user goes to the repeating reconnect timer. The fixture counts its ticks
// in reconnectTicks, so the test checks the timing and the attempt count apart from what a tick
// decides.
TEST_F(RealtimeTest, RegisteredDropCountsAnAttemptAndTicksEveryTwoSecondsUntilConnected) {
    storeChatHost();
    setRegistered(true);
    auto client = connectAndOpen();
    controller()->setShouldLogout(true);
    client->emitDisconnected("gone", 1006);
    loop->runPending();
    EXPECT_EQ(state().reconnectAttempts, 1);
    loop->advance(1'999);
    EXPECT_EQ(reconnectTicks, 0);
    loop->advance(1);
    EXPECT_EQ(reconnectTicks, 1);
    EXPECT_TRUE(logged("try to reconnect called"));

    // A second drop counts again but keeps the one timer.
    client->emitCancelled();
    loop->runPending();
    EXPECT_EQ(state().reconnectAttempts, 2);
    // The first tick came at +2 s, and these four seconds add those at +4 s and +6 s, which makes
    // three. A second timer started by the second drop would have brought the count to five.
    loop->advance(4'000);
    EXPECT_EQ(reconnectTicks, 3);

    // The next connected event ends the ticking.
    controller()->connect();
    factory->last()->emitConnected();
    loop->runPending();
    // The connected event ends the timer at once, without waiting for an auth answer.
    EXPECT_FALSE(detail::isValid(state().reconnectTimer));
    loop->advance(10'000);
    EXPECT_EQ(reconnectTicks, 3);
}

// Without a registered login the drop bypasses the attempt count and the repeating timer; a single
// delayed connect follows. shouldLogout is left at its default of false, which is what lets that
// connect happen.
TEST_F(RealtimeTest, UnregisteredDropReconnectsOneRetryStepLaterAndCountsNoAttempt) {
    storeChatHost();
    setRegistered(false);
    auto client = connectAndOpen();
    client->emitDisconnected("gone", 1006);
    loop->runPending();
    EXPECT_EQ(state().reconnectAttempts, 0);
    EXPECT_FALSE(detail::isValid(state().reconnectTimer));
    EXPECT_EQ(factory->clients().size(), 1u);  // not at once
    loop->advance(1'999);
    EXPECT_EQ(factory->clients().size(), 1u);
    loop->advance(1);
    ASSERT_EQ(factory->clients().size(), 2u);
    EXPECT_EQ(factory->last()->connectCalls(), 1);
    EXPECT_EQ(state().connectionStatus, Status::connecting);
}

TEST_F(RealtimeTest, AServiceThatAcceptsAndClosesIsReconnectedTenTimesTwoSecondsApart) {
    storeChatHost();
    std::vector<std::int64_t> connectedAt;
    for (int round = 0; round < 15; ++round) {
        // connectedAt holds one entry per round played, so equal sizes mean that no new client has
        // appeared since the last round. In round 0 both are zero and the test connects itself;
        // after eleven rounds both are eleven and the loop ends, short of its limit of 15.
        if (factory->clients().size() == connectedAt.size()) {
            if (round == 0) controller()->connect();
            else break;  // no reconnect came
        }
        auto client = factory->last();
        connectedAt.push_back(loop->now());
        client->emitConnected();
        // Every round reaches the connected event before it is closed, yet the reconnects still
        // run out. Opening the link is therefore not enough to start the count of ten again.
        client->emitDisconnected("closed by the service", 1000);
        loop->runPending();
        loop->advance(2'000);
    }
    // The first connect and ten reconnects, each one retry step after the drop before it.
    ASSERT_EQ(connectedAt.size(), 11u);
    for (std::size_t i = 1; i < connectedAt.size(); ++i) EXPECT_EQ(connectedAt[i] - connectedAt[i - 1], 2'000);
    loop->advance(60'000);
    EXPECT_EQ(factory->clients().size(), 11u);
}

TEST_F(RealtimeTest, AFailedConnectIsADropAndMarksItAccidental) {
    storeChatHost();
    controller()->connect();
    auto client = factory->last();
    // Set to true so that the check below can see the error event put it back to false. With the
    // flag still true the reconnect two seconds later would not come.
    controller()->setShouldLogout(true);
    client->emitError(std::string("TLS handshake failed"));
    loop->runPending();
    EXPECT_FALSE(controller()->isConnected());
    EXPECT_TRUE(controller()->isAccidentalDisconnect());
    EXPECT_FALSE(controller()->shouldLogout());
    EXPECT_TRUE(logged("websocket encountered an error: TLS handshake failed"));
    EXPECT_EQ(factory->clients().size(), 1u);  // not at once: one retry step later
    loop->advance(2'000);
    ASSERT_EQ(factory->clients().size(), 2u);

    // An error without a text is logged without a reason after it, and it leads to the next
    // reconnect just as the first one did.
    factory->last()->emitError(std::nullopt);
    loop->runPending();
    EXPECT_TRUE(logged("websocket encountered an error"));
    loop->advance(2'000);
    EXPECT_EQ(factory->clients().size(), 3u);
}

// The stored user ID is enough to enter the counted retries, even though the user is not
// registered. The unregistered drop above stores no ID and counts no attempt.
TEST_F(RealtimeTest, AFailedFirstConnectOfALoggedInUserEntersTheRetryPolicy) {
    storeChatHost();
    defaults().setString(detail::SDKUserDefaults::KEY_UID, "u1");
    setRegistered(false);  // the realtime login was never accepted
    controller()->connect();
    factory->last()->emitError(std::string("connect timed out"));
    loop->runPending();
    EXPECT_EQ(state().reconnectAttempts, 1);
    EXPECT_TRUE(detail::isValid(state().reconnectTimer));
    loop->advance(2'000);
    EXPECT_EQ(reconnectTicks, 1);
}

TEST_F(RealtimeTest, AClosedLinkIsNotReconnected) {
    storeChatHost();
    auto client = connectAndOpen();
    // The error event that follows clears shouldLogout, so that flag cannot be what holds the
    // reconnect back. The deliberate close has to count by itself, whatever events the client
    // still sends.
    controller()->disconnect();
    client->emitError(std::string("aborted"));  // shouldLogout now reads false
    client->emitCancelled();
    loop->runPending();
    loop->advance(60'000);
    EXPECT_EQ(factory->clients().size(), 1u);
}

TEST_F(RealtimeTest, TextPongAndOtherEvents) {
    storeChatHost();
    auto client = connectAndOpen();
    client->emitText("OK!");
    client->emitText("OK");
    client->emitText("ok!");
    client->emitPong("x");
    loop->advance(1'250);
    // Only the exact text "OK!" is kept from the incoming reader. The comparison covers case and
    // the whole string, so "OK" and "ok!" pass through in the order they arrived.
    EXPECT_EQ(incoming, (std::vector<std::string>{"OK", "ok!"}));
    // The pong is stamped with the virtual time at which it was handled, which is the loop's start
    // time and not the time after the 1,250 ms advance.
    EXPECT_EQ(state().lastPongTime, platform::ManualEventLoop::kDefaultStartMs);

    platform::WebSocketEvent binary;
    binary.kind = platform::WebSocketEvent::Kind::binary;
    binary.data = "abc";
    client->emit(binary);
    loop->runPending();
    // For binary data the log gives the length, here 3 for "abc", and not the content.
    EXPECT_TRUE(logged("Received data: 3"));

    platform::WebSocketEvent suggested;
    suggested.kind = platform::WebSocketEvent::Kind::reconnectSuggested;
    // Marked as not connected first, so that connect() does not keep the link as it would a live
    // one.
    controller()->setIsConnected(false);
    client->emit(suggested);
    loop->runPending();
    EXPECT_EQ(factory->clients().size(), 2u);  // a reconnect suggestion runs connect
}

TEST_F(RealtimeTest, EventsOfAReplacedClientAreDropped) {
    storeChatHost();
    controller()->connect();
    auto old = factory->last();
    // A connect() while the first is still in flight replaces the client.
    controller()->connect();
    auto current = factory->last();
    old->emitConnected();
    old->emitText("late");
    loop->runPending();
    EXPECT_FALSE(controller()->isConnected());
    EXPECT_TRUE(incoming.empty());
    // Had the old client's connected event been accepted, the auth message would have been sent
    // for a link the controller no longer holds.
    EXPECT_TRUE(old->texts().empty());
    current->emitConnected();
    loop->runPending();
    EXPECT_TRUE(controller()->isConnected());
}

TEST_F(RealtimeTest, DisconnectClosesWithNormalClosureUnlessSuppressedOnce) {
    controller()->disconnect();  // no socket yet: nothing to close
    storeChatHost();
    auto client = connectAndOpen();
    // The flag holds back one close only: the next disconnect() sends nothing and sets it to true
    // again, so the call after that closes with code 1000.
    controller()->setShouldDisconnect(false);
    controller()->disconnect();
    EXPECT_TRUE(client->disconnectCodes().empty());
    EXPECT_TRUE(controller()->shouldDisconnect());
    controller()->disconnect();
    EXPECT_EQ(client->disconnectCodes(), std::vector<std::uint16_t>{1000});
    EXPECT_TRUE(controller()->isConnected());  // only the client's close event changes it
}

TEST_F(RealtimeTest, ShouldLogoutDefaultsToFalseOnFirstRead) {
    EXPECT_FALSE(controller()->shouldLogout());
    controller()->setShouldLogout(true);
    EXPECT_TRUE(controller()->shouldLogout());
}

// One thread plays the host with connect and disconnect, while the test's own thread plays the
// client's events and runs the loop.
TEST_F(RealtimeTest, HostThreadsAndTheLoopTouchTheControllerSafely) {
    storeChatHost();
    setRegistered(true);
    // Both sides start together and each does a fixed amount of work, so that they really overlap
    // (ThreadSanitizer reports any unguarded access).
    std::latch start(2);
    std::thread host([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 300; ++i) {
            controller()->connect();
            controller()->disconnect();
            (void)controller()->isConnected();
            (void)state();
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < 200; ++i) {
        // last() can still be null here, since the host thread may not have made its first client
        // yet.
        if (auto c = factory->last()) {
            c->emitConnected();
            c->emitDisconnected("x", 1006);
        }
        // 200 rounds of 500 ms make 100 seconds of virtual time, so delayed reconnects also come
        // due while the host thread is working.
        loop->advance(500);
    }
    // The host is joined before the last advance, so the loop can finish what was posted with no
    // new calls arriving. The host's final call is a disconnect().
    host.join();
    loop->advance(20'000);
    // The host thread's connects reached the factory, and every client's last event was its close or
    // none: the link ends closed, not kept open by a late event of an earlier client.
    EXPECT_GE(factory->clients().size(), 1u);
    EXPECT_FALSE(controller()->isConnected());
}

}  // namespace
}  // namespace palvero::testing
