// Push-token registration against the loopback chat service over real HTTPS: the service receives the
// trimmed token (and the settings text) in the device body of a "/me" update, which is no login.
#include "HostApp.hpp"
#include "support/PushRegistration.hpp"

namespace palvero::e2e {
namespace {

class PushTokenTest : public ::testing::Test {
  protected:
    std::vector<Json> registrations() {
        std::vector<Json> out;
        for (const auto& r : service.rest().requests())
            if (auto push = test::pushNotificationOf(r)) out.push_back(*push);
        return out;
    }

    test::ChatService service;
    LibraryProcess library{service.httpsPort(), service.wssPort(), service.caPem(), "push"};
};

TEST_F(PushTokenTest, TheServiceReceivesTheTrimmedToken) {
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("alice"), "ok:alice");

    auto registerToken = [](auto&&... args) {
        auto outcome = std::make_shared<Outcome<std::string>>();
        Palvero::registerTokenForPushNotification(
            args..., [outcome](const std::string& text) { outcome->set(text); },
            [outcome](const PalveroException& e) { outcome->set("error:" + e.errorCode()); });
        return outcome->wait().value_or("no answer");
    };
    EXPECT_EQ(registerToken(std::string(" \tfcm-token-1\n")), "Token  Registered Successfully");
    EXPECT_EQ(registerToken(std::string("fcm-token-2 "), Json{{"mute", true}, {"sound", "bell"}}),
              "Token  Registered Successfully");
    EXPECT_EQ(registrations(),
              (std::vector<Json>{
                  {{"fcmDeviceToken", "fcm-token-1"}},
                  {{"fcmDeviceToken", "fcm-token-2"}, {"settings", R"({"mute":true,"sound":"bell"})"}},
              }));
    EXPECT_EQ(service.logins(), 1);
}

}  // namespace
}  // namespace palvero::e2e
