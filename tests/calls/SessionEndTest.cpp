// The end of a login session (logout, the session reset) ends the call state and its ring timer, and
// replies of calls placed before it do not reach the next session.
#include "CallsFixture.hpp"
#include "facade/SessionSteps.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::testing {
namespace {

using Strings = std::vector<std::string>;

// The "sid" members of the "/me" logins sent so far ("" for a login without one).
Strings loginSessions(const platform::FakeHttpTransport& http) {
    Strings out;
    for (const auto& r : http.requests()) {
        if (r.method != "PUT" || !r.url.ends_with("/v3.0/me") || !r.body) continue;
        const Json appInfo = Json::parse(*r.body).value("appInfo", Json::object());
        out.push_back(appInfo.value("sid", ""));
    }
    return out;
}

TEST_F(CallsTest, LogoutEndsTheCallAndItsTimerAndTheNextLoginSendsNoSession) {
    ASSERT_TRUE(placeCall());
    detail::callState().update([](detail::CallValues& v) { v.isCallOngoing = true; });
    using Form = detail::ApiConnection::DeviceBodyForm;
    EXPECT_EQ(detail::ApiConnection::deviceBody(Form::login)["appInfo"]["sid"], "sess-1");
    Palvero::logout({});
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
    EXPECT_FALSE(Palvero::isCallOngoing());
    EXPECT_FALSE(detail::CallTimer::shared().isRunning());
    loop->advance(60'000);
    EXPECT_EQ(callRequests(), Strings{"POST  initiated"});
    EXPECT_EQ(bridge->events(), Strings{"removeAll"});

    Palvero::loginAuthToken("token-u1", {}, {});
    loop->runPending();
    EXPECT_EQ(loginSessions(*http), Strings{""});
}

TEST_F(CallsTest, TheSessionResetEndsTheCallBeforeItLogsInAgain) {
    ASSERT_TRUE(placeCall());
    detail::resetSessionAndRelogin();
    loop->runPending();
    EXPECT_EQ(loginSessions(*http), Strings{""});
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
    EXPECT_FALSE(detail::CallTimer::shared().isRunning());
}

TEST_F(CallsTest, ACallPlacedBeforeALogoutDoesNotBecomeTheNextSessionsCall) {
    http->hold(true);
    std::shared_ptr<Call> placed;
    Palvero::initiateCall(std::make_shared<Call>("u2", Palvero::CallType::video, Palvero::ReceiverType::user),
                          [&](const std::shared_ptr<Call>& call) { placed = call; }, {});
    Palvero::logout({});
    http->hold(false);
    http->release();
    loop->runPending();
    ASSERT_TRUE(placed);  // the host app still hears the service's answer
    EXPECT_EQ(Palvero::getActiveCall(), nullptr);
    EXPECT_FALSE(detail::CallTimer::shared().isRunning());
}

}  // namespace
}  // namespace palvero::testing
