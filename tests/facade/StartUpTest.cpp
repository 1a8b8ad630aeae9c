// Start-up: its checks, the fresh-install reset, the legacy keys and the restore of a stored login.
#include "FacadeFixture.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;

TEST_F(FacadeTest, StartUpChecksAppIdAndRegionAfterTheFreshInstallReset) {
    struct Case {
        std::string appId, region, outcome, storedAppId;
    };
    const Case cases[] = {
        {"", "eu", "ERROR_EMPTY_APPID", ""},
        {"app1", "", "ERROR_REGION_MISSING", ""},
        {" ", "eu", "", ""},            // a blank passes the check and is stored trimmed
        {" app1\n", "  ", "", "app1"},  // a region of blanks passes and becomes empty
        // Both go into host names: nothing else than a host label's characters.
        {"evil.example#", "eu", "ERROR_INVALID_APPID", ""},
        {"app/1", "eu", "ERROR_INVALID_APPID", ""},
        {"app1", "eu.evil.example?", "ERROR_INVALID_REGION", ""},
        {"app1", "e u", "ERROR_INVALID_REGION", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appId + "|" + c.region);
        detail::resetFacadeState();
        detail::resetConfigState();
        platform::resetKeyValueSuites();
        EXPECT_EQ(startUp(c.appId, c.region), c.outcome);
        // No stored app version, but no stored login either: there is no session to mark for a reset
        // (a mark would make the first login update a user row that does not exist).
        EXPECT_FALSE(detail::facadeState().snapshot().sessionResetLocally);
        EXPECT_EQ(Palvero::isInitialised(), c.outcome.empty());
        if (c.outcome.empty()) {
            EXPECT_EQ(defaults().getAppID(), c.storedAppId);
            EXPECT_FALSE(detail::facadeState().snapshot().resourceId.empty());
            EXPECT_EQ(detail::facadeState().snapshot().region,
                      detail::facadeState().snapshot().region.empty() ? "" : "eu");
        } else {
            EXPECT_FALSE(defaults().getAppID());
        }
    }
}

TEST_F(FacadeTest, StartUpKeepsTheResourceIdItHoldsAndStartsOnlyOnce) {
    ASSERT_EQ(startUp(), "");
    const auto first = detail::facadeState().snapshot().resourceId;
    ASSERT_EQ(startUp(), "");
    EXPECT_EQ(detail::facadeState().snapshot().resourceId, first);
    EXPECT_EQ(Palvero::getConnectionStatus(), Palvero::ConnectionStatus::disconnected);
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
}

TEST_F(FacadeTest, StartUpMovesLegacyKeysOnlyWhileTheSuiteHoldsNoLogin) {
    defaults().setInt(SDKUserDefaults::app_version, build::kLibraryMajorVersion);
    auto standard = platform::standardKeyValueSuite();
    ASSERT_TRUE(standard);
    standard->setValue("Palvero_UID", "another");
    storeLogin("current");  // a whole login: a user id alone is none
    ASSERT_EQ(startUp(), "");
    EXPECT_EQ(defaults().getUID(), "current");
    EXPECT_TRUE(standard->contains("Palvero_UID"));

    defaults().clearOnLogout();
    detail::sessionState().setCachedLoggedInUser(nullptr);
    standard->setValue("Palvero_UID", "old-user");
    standard->setValue("Palvero_AUTH_TOKEN", "old-token");
    standard->setValue("unrelated", "stays");
    ASSERT_EQ(startUp(), "");
    EXPECT_FALSE(standard->contains("Palvero_UID"));
    EXPECT_FALSE(standard->contains("Palvero_AUTH_TOKEN"));
    EXPECT_TRUE(standard->contains("unrelated"));
    // The moved login has no documents: it is logged in again with the moved token.
    EXPECT_TRUE(detail::loginGuard().isSet());
}

TEST_F(FacadeTest, StartUpRestoresAStoredLoginWithItsRowAndConnects) {
    storeLogin("u1");
    ASSERT_EQ(startUp(), "");
    auto user = Palvero::getLoggedInUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), "u1");
    ASSERT_TRUE(sockets->last());
    EXPECT_EQ(sockets->last()->url(), "wss://chat.palvero.test:443/");
    EXPECT_EQ(sockets->last()->connectCalls(), 1);
    EXPECT_EQ(Palvero::getConnectionStatus(), Palvero::ConnectionStatus::connecting);
    auto timer = detail::sessionState().snapshot().pingTimer;
    EXPECT_TRUE(timer && timer->isValid());
    // The stored app version matches: no reset, the session stays as it was.
    EXPECT_FALSE(detail::facadeState().snapshot().sessionResetLocally);
}

TEST_F(FacadeTest, StartUpRestoresFromTheStoredDocumentsWhenTheRowIsMissing) {
    storeLogin("u1", settingsDocument({{"POLLING_ENABLED", true}, {"ANALYTICS_PING_DISABLED", true}}),
               /*withRow=*/false);
    ASSERT_EQ(startUp(), "");
    // The row is written again, the user is not held in memory, polling takes over realtime.
    auto user = Palvero::getLoggedInUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), "u1");
    EXPECT_EQ(detail::sessionState().cachedLoggedInUser(), nullptr);
    EXPECT_EQ(connectionDelegate->throttled.load(), 1);
    EXPECT_TRUE(controller()->isAccidentalDisconnect());
    EXPECT_EQ(sockets->last(), nullptr);
    EXPECT_EQ(Palvero::getConnectionStatus(), Palvero::ConnectionStatus::disconnected);
    EXPECT_FALSE(detail::sessionState().snapshot().pingTimer);
}

TEST_F(FacadeTest, OlderStartUpStoresTheAppIdAsGivenAndConnectsAStoredLogin) {
    std::string outcome = "none";
    Palvero(
        " app2 ", [&](bool) { outcome = ""; }, [&](const PalveroException& e) { outcome = e.errorCode(); });
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(defaults().getAppID(), " app2 ");
    EXPECT_EQ(sockets->last(), nullptr);

    storeLogin("u1");
    Palvero(
        "app2", [&](bool) { outcome = "ok"; }, [](const PalveroException&) {});
    EXPECT_EQ(outcome, "ok");
    ASSERT_TRUE(sockets->last());
    EXPECT_EQ(sockets->last()->connectCalls(), 1);
}

TEST_F(FacadeTest, InitRunsTheSameStartUpAsTheConstructors) {
    std::string outcome = "none";
    auto onError = [&](const PalveroException& e) { outcome = e.errorCode(); };
    Palvero::init(
        "", AppSettings::AppSettingsBuilder().setRegion("eu").build(), [&](bool) { outcome = ""; }, onError);
    EXPECT_EQ(outcome, "ERROR_EMPTY_APPID");
    Palvero::init(
        "app1", AppSettings::AppSettingsBuilder().setRegion("").build(), [&](bool) { outcome = ""; },
        onError);
    EXPECT_EQ(outcome, "ERROR_REGION_MISSING");

    storeLogin("u1");
    Palvero::init(
        " app1 ", AppSettings::AppSettingsBuilder().setRegion("eu").build(), [&](bool) { outcome = ""; },
        onError);
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(defaults().getAppID(), "app1");
    ASSERT_TRUE(sockets->last());
    EXPECT_EQ(sockets->last()->connectCalls(), 1);

    // The short form stores the id as given; null callbacks are allowed.
    Palvero::init(" app2 ", {}, {});
    EXPECT_EQ(defaults().getAppID(), " app2 ");
    Palvero::init("", {}, {});
    EXPECT_EQ(defaults().getAppID(), " app2 ");
}

}  // namespace
}  // namespace palvero::testing
