// Logout: the local session goes first (cache, socket, timers, keys), then success, then the service.
#include "FacadeFixture.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/SecureStoreWorker.hpp"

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

// Logout ends the local session at once, also with a keyring that does not answer; the removals
// finish on the secure store's worker, and those that failed are done at the next start.
TEST_F(FacadeTest, LogoutNeverWaitsOnTheKeyringAndTheNextStartFinishesItsRemovals) {
    auto keyring = std::make_shared<HangingSecureStore>();
    auto worker = std::make_shared<platform::SecureStoreWorker>([keyring] { return keyring; });
    platform::setSecureStore(worker);
    storeLogin("u1");
    worker->drain();
    keyring->setOpen(false);

    // Should logout wait on the keyring, this opens it after a while, and the test fails.
    std::atomic<bool> returned{false}, valveOpened{false};
    std::thread valve([&] {
        for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned) {
            valveOpened = true;
            keyring->setOpen(true);
        }
    });
    std::vector<std::string> reported;
    Palvero::logout([&](const std::string& text) { reported.push_back(text); });
    returned = true;
    valve.join();
    EXPECT_FALSE(valveOpened) << "logout waited on the keyring";
    EXPECT_EQ(reported, std::vector<std::string>{"User logged out successfully."});
    EXPECT_EQ(loginDelegate->events(), std::vector<std::string>{"logout"});
    EXPECT_FALSE(defaults().getUID());
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);

    // The keyring fails the removals when it answers at last: the token is still there.
    keyring->failing = true;
    keyring->setOpen(true);
    worker->drain();
    loop->runPending();
    EXPECT_TRUE(keyring->items.get(SDKUserDefaults::KEY_TOKEN).present());
    EXPECT_TRUE(defaults().defaults()->contains(SDKUserDefaults::secrets_to_remove));

    // The next start, with a keyring that works again, removes what the logout left.
    keyring->failing = false;
    ASSERT_EQ(startUp(), "");
    worker->drain();
    loop->runPending();
    for (auto key : {SDKUserDefaults::KEY_TOKEN, SDKUserDefaults::KEY_JWT, SDKUserDefaults::user_object,
                     SDKUserDefaults::settings_object})
        EXPECT_TRUE(keyring->items.get(key).absent()) << key;
    EXPECT_FALSE(defaults().defaults()->contains(SDKUserDefaults::secrets_to_remove));
    EXPECT_TRUE(logged("A logout did not finish removing its secrets"));
    EXPECT_FALSE(defaults().getUID());
}

// A start that finds a user id without its auth token (left by an older login that stopped between
// its writes) takes it for no session, and says so.
TEST_F(FacadeTest, AStartThatFindsAUserIdWithoutItsTokenResumesNoSession) {
    storeLogin("u1");
    ASSERT_TRUE(defaults().remove(SDKUserDefaults::KEY_TOKEN));
    ASSERT_EQ(startUp(), "");
    EXPECT_FALSE(defaults().getUID());
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
    EXPECT_EQ(sockets->last(), nullptr);
    EXPECT_TRUE(logged("The stored user id has no auth token"));

    // A secure store that cannot answer is no proof of absence: the session stays.
    storeLogin("u1");
    auto failing = std::make_shared<platform::InMemorySecureStore>();
    failing->setFailing(true);
    platform::setSecureStore(failing);
    ASSERT_EQ(startUp(), "");
    EXPECT_EQ(defaults().getUID(), "u1");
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
