// The REST hosts of the start-up and the resource id.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "ConfigFixture.hpp"
#include "config/Hosts.hpp"
#include "platform/ManualEventLoop.hpp"
#include "platform/TestDoubles.hpp"

namespace palvero::testing {
namespace {

using Keys = detail::SDKUserDefaults;
// The first start-up step under test builds the REST hosts from an app id, a region and a domain,
// unless stored hosts take their place. The second makes the resource id from the library version,
// random characters and the time. Both leave their results in the facade state, where the tests
// read them with values().
const std::string kProduction = build::kProductionDomain;
const std::string kDevelopment = build::kDevelopmentDomain;

class HostsTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // A fixed clock and a seeded generator make the resource ids repeatable.
        loop = std::make_shared<platform::ManualEventLoop>(1'700'000'000'123);
        platform::setEventLoop(loop);
        platform::setRandom(std::make_shared<platform::SeededRandom>(7));
    }
    void TearDown() override {
        // The loop and the generator are global, so they are taken out before the base fixture
        // resets the rest.
        platform::setRandom(nullptr);
        platform::setEventLoop(nullptr);
        ConfigTest::TearDown();
    }
    std::shared_ptr<platform::ManualEventLoop> loop;
};

TEST_F(HostsTest, TheDomainFollowsTheDevelopmentSwitchOnlyForTheExactText) {
    // A case without a value leaves the switch key out of the host app's info.
    struct Case {
        const char* name;
        std::optional<Json> value;
        std::string domain;
    };
    const std::string code = build::kDevelopmentCode;
    const std::vector<Case> cases = {
        {"no switch", std::nullopt, kProduction},
        {"the code as text", Json(code), kDevelopment},
        {"the code as a number", Json(std::stoi(code)), kProduction},
        {"the code with a space", Json(code + " "), kProduction},
        {"another code", Json("0000"), kProduction},
        {"the debug code's key is not the switch", std::nullopt, kProduction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostApp app;
        if (c.value) app.setInfoValue(std::string(detail::kDevelopmentSwitchKey), *c.value);
        // The case is picked by its name: with "debug" in it, the development code is put under
        // the debug key, which must not switch the domain. Renaming the case would lose that.
        if (std::string(c.name).find("debug") != std::string::npos) app.setInfoValue("Palverix", code);
        HostApp::install(app);
        // setUpHosts() stores the ping host, and stored hosts win over built ones, so without this
        // reset a case would see the host of the one before.
        platform::resetKeyValueSuites();
        detail::setUpHosts("abc", "eu");
        auto v = values();
        // For "abc" and "eu" this gives "abc.api-eu." followed by the domain.
        EXPECT_EQ(v.apiHost, "abc.api-eu." + c.domain);
        EXPECT_EQ(v.apiClientHost, "abc.apiclient-eu." + c.domain);
        // The metrics service is on the production domain whatever the switch says.
        EXPECT_EQ(v.metricsHost, "https://metrics-eu." + kProduction + "/v1");
        EXPECT_EQ(Keys().getPingHost(), v.metricsHost);
    }
}

TEST_F(HostsTest, StoredHostsAreTakenAndKept) {
    // With no chat host stored, a pubsub host already in the state is kept.
    detail::facadeState().update([](auto& v) { v.pubsubHost = "pubsub.earlier"; });
    detail::setUpHosts("abc", "eu");
    EXPECT_EQ(values().pubsubHost, "pubsub.earlier");

    // A stored chat host does replace it, and gets the prefix "pubsub.".
    ASSERT_TRUE(Keys().setString(Keys::chat_host, "chat.example"));
    ASSERT_TRUE(Keys().setString(Keys::ping_host, "http://ping.example/v9"));
    detail::setUpHosts("abc", "us");
    auto v = values();
    EXPECT_EQ(v.pubsubHost, "pubsub.chat.example");
    // A plain-HTTP ping host an older version stored is sent over HTTPS; the stored text stays.
    EXPECT_EQ(v.metricsHost, "https://ping.example/v9");
    EXPECT_EQ(Keys().getPingHost(), "http://ping.example/v9");
}

TEST_F(HostsTest, AResourceIdHasItsFormAndItsOwnRandomPartAndTime) {
    // The version 3.0.2 shows with underscores, then come 32 random characters and the loop's time
    // in milliseconds.
    const std::regex form("ios-3_0_2-[a-zA-Z0-9]{32}-1700000000123");
    const std::string first = detail::makeResourceId();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_EQ(values().resourceId, first);
    loop->advance(5);
    const std::string second = detail::makeResourceId();
    // Cutting at the last dash removes the time, so this compares the random parts; the time alone
    // would differ anyway after the 5 ms.
    EXPECT_NE(first.substr(0, first.rfind('-')), second.substr(0, second.rfind('-')));
    EXPECT_EQ(second.substr(second.rfind('-') + 1), "1700000000128");
    EXPECT_EQ(values().resourceId, second);
}

TEST_F(HostsTest, RandomStringsDrawEachOfTheSixtyTwoCharacters) {
    EXPECT_EQ(detail::makeRandomString(0), "");
    // A generator that counts through its range shows the alphabet and that each draw is over 62.
    class Counting final : public platform::Random {
      public:
        std::uint64_t uniform(std::uint64_t bound) override {
            EXPECT_EQ(bound, 62u);
            return next_++ % bound;
        }

      private:
        std::uint64_t next_ = 0;
    };
    platform::setRandom(std::make_shared<Counting>());
    // Draws 0 to 61 walk through the alphabet once, and draws 62 and 63 wrap to 0 and 1, hence the
    // "ab" at the end.
    EXPECT_EQ(detail::makeRandomString(64),
              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab");
}

TEST_F(HostsTest, TheHeldResourceIdIsMadeOnceUntilCleared) {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes to its own element of a vector that does not grow, so the references stay
    // valid. Eight racing callers must still get one id.
    for (auto& s : seen) threads.emplace_back([&s] { s = detail::ensureResourceId(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(detail::ensureResourceId(), seen[0]);
    detail::clearResourceId();
    EXPECT_EQ(values().resourceId, "");
    // The clock has not moved, so the new id differs by its random part.
    EXPECT_NE(detail::ensureResourceId(), seen[0]);
}

}  // namespace
}  // namespace palvero::testing
