// Logout: the local session goes first (cache, socket, timers, keys), then success, then the service.
#include "FacadeFixture.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;

TEST_F(FacadeTest, LogoutAfterAFreshInstallClosesTheSocketAndStopsEveryTimer) {
    ASSERT_EQ(startUp(), "");  // fresh install: the start-up runs the session reset
    storeLogin("u1");
    ASSERT_EQ(startUp(), "");  // restores the login: socket and heartbeat
    auto client = sockets->last();
    ASSERT_TRUE(client);
    client->emitConnected();
    loop->runPending();
    ASSERT_TRUE(controller()->isConnected());
    ASSERT_TRUE(detail::isValid(detail::realtimeState().snapshot().pingTimer));
    ASSERT_TRUE(detail::isValid(detail::sessionState().snapshot().pingTimer));
    detail::realtimeState().update([](detail::RealtimeValues& v) { v.latestMessageId = 77; });

    std::vector<std::string> reported;
    Palvero::logout([&](const std::string& text) { reported.push_back(text); });

    EXPECT_EQ(reported, std::vector<std::string>{"User logged out successfully."});
    EXPECT_EQ(client->disconnectCodes(), std::vector<std::uint16_t>{1000});
    EXPECT_EQ(loginDelegate->events(), std::vector<std::string>{"logout"});
    EXPECT_FALSE(defaults().getUID());
    EXPECT_FALSE(defaults().getAuthToken());
    EXPECT_NE(defaults().getBool(SDKUserDefaults::isRegisteredForXmpp), true);
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
    auto session = detail::sessionState().snapshot();
    EXPECT_EQ(detail::realtimeState().snapshot().latestMessageId, 0);
    EXPECT_EQ(session.cachedSettings, nullptr);
    EXPECT_TRUE(detail::facadeState().snapshot().resourceId.empty());
    EXPECT_FALSE(detail::isValid(session.pingTimer));
    auto link = detail::realtimeState().snapshot();
    EXPECT_FALSE(detail::isValid(link.pingTimer));
    EXPECT_FALSE(detail::isValid(link.reconnectTimer));
    EXPECT_FALSE(detail::isValid(link.pollingTimer));
    EXPECT_FALSE(detail::isValid(link.realtimeReconnectTimer));

    // Nothing ticks any more: no keep-alive ping, no reconnect, no new socket.
    const auto pingsBefore = client->pings().size();
    client->emitDisconnected("bye", 1000);
    loop->advance(5 * 60'000);
    EXPECT_EQ(client->pings().size(), pingsBefore);
    EXPECT_EQ(sockets->clients().size(), 1u);
    EXPECT_EQ(loop->pendingCount(), 0u);
}

TEST_F(FacadeTest, LogoutWithoutAStoredTokenChangesNothing) {
    defaults().setString(SDKUserDefaults::KEY_UID, "u1");
    std::vector<std::string> reported;
    Palvero::logout([&](const std::string& text) { reported.push_back(text); });
    EXPECT_EQ(reported, std::vector<std::string>{"User logged out successfully."});
    EXPECT_EQ(defaults().getUID(), "u1");
    EXPECT_TRUE(loginDelegate->events().empty());
    EXPECT_EQ(http->requestCount(), 0u);
}

}  // namespace
}  // namespace palvero::testing
