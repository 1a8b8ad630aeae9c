// Start-up after an upgrade: the version check's reset logs the stored login in again, on the hosts
// this start-up builds, and the user stays logged in.
#include "FacadeFixture.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;

class UpgradeTest : public FacadeTest {
  protected:
    void SetUp() override {
        FacadeTest::SetUp();
        http->setHandler([](const platform::HttpRequest& r) {
            platform::HttpResponse reply;
            reply.status = 200;
            reply.headers = {{"Content-Type", "application/json"}};
            Json data = Json::object();
            if (r.method == "PUT" && r.url.ends_with("/me")) {
                data = userObject("u1");
                data["settings"] = settingsDocument({{"APP_VERSION", 3}});
            }
            reply.body = Json{{"data", data}}.dump();
            return reply;
        });
    }

    /// A stored login of u1 whose stored app version is `appVersion` (none: not stored).
    void storeLoginOfVersion(std::optional<std::int64_t> appVersion) {
        storeLogin("u1");
        if (appVersion)
            defaults().setInt(SDKUserDefaults::app_version, *appVersion);
        else
            defaults().remove(SDKUserDefaults::app_version);
    }

    std::vector<platform::HttpRequest> logins() const {
        std::vector<platform::HttpRequest> out;
        for (const auto& r : http->requests())
            if (r.method == "PUT" && r.url.ends_with("/me")) out.push_back(r);
        return out;
    }

    void expectLoggedInAgain() {
        ASSERT_EQ(startUp(), "");
        loop->runPending();
        auto sent = logins();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].url, "https://app1.apiclient-eu.palvero.chat/v3.0/me");
        EXPECT_EQ(sent[0].header("authToken"), "token-u1");
        EXPECT_EQ(loginDelegate->events(), (std::vector<std::string>{"logout", "success:u1"}));
        EXPECT_EQ(defaults().getUID(), "u1");
        EXPECT_EQ(defaults().getAuthToken(), "token-u1");
        EXPECT_EQ(defaults().getAppVersion(), 3);
        auto user = Palvero::getLoggedInUser();
        ASSERT_TRUE(user);
        EXPECT_EQ(user->uid(), "u1");
        ASSERT_TRUE(sockets->last());
        EXPECT_EQ(sockets->last()->url(), "wss://chat.palvero.test:443/");
    }
};

TEST_F(UpgradeTest, AStoredLoginWithoutAStoredVersionStaysLoggedIn) {
    storeLoginOfVersion(std::nullopt);
    expectLoggedInAgain();
}

TEST_F(UpgradeTest, AStoredLoginOfAnOlderMajorVersionStaysLoggedIn) {
    storeLoginOfVersion(2);
    expectLoggedInAgain();
}

TEST_F(UpgradeTest, TheSameMajorVersionRestoresWithoutLoggingInAgain) {
    storeLoginOfVersion(3);
    ASSERT_EQ(startUp(), "");
    loop->runPending();
    EXPECT_TRUE(logins().empty());
    EXPECT_TRUE(loginDelegate->events().empty());
    EXPECT_EQ(defaults().getUID(), "u1");
}

TEST_F(UpgradeTest, AStartUpThatFailsItsChecksKeepsTheStoredLogin) {
    // The reset would log in again on hosts that were never built: it waits for a start-up that passes.
    storeLoginOfVersion(std::nullopt);
    EXPECT_EQ(startUp("", "eu"), "ERROR_EMPTY_APPID");
    loop->runPending();
    EXPECT_TRUE(logins().empty());
    EXPECT_EQ(defaults().getUID(), "u1");
    EXPECT_EQ(defaults().getAuthToken(), "token-u1");
    EXPECT_TRUE(detail::facadeState().snapshot().sessionResetLocally);

    expectLoggedInAgain();
}

}  // namespace
}  // namespace palvero::testing
