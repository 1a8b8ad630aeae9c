// The login and device requests: what each sends, and which facade handler hears of its reply or
// of its not being sent, through a recording stand-in of the facade's handlers.
#include <gtest/gtest.h>

#include "config/Settings.hpp"
#include "facade/Runtime.hpp"
#include "palvero/config/HostApp.hpp"
#include "palvero/model/User.hpp"
#include "rest/EndpointFixture.hpp"

namespace palvero::detail {
namespace {

// Records every handler call with the values it was handed, then passes the reply on to `next`.
class RecordingFacade final : public LoginReplies {
  public:
    // One handler call as it arrived. `data` and `error` are both empty for a handler that is told
    // of neither, such as `release`.
    struct Call {
        std::string handler;
        std::optional<std::string> data;
        std::optional<PalveroException> error;
        /// The token or settings hash the handler was given.
        std::string value;
    };

    void processSettingsResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                 ErrorCallback onError, SettingsCallback onSuccess,
                                 std::uint64_t login) override {
        record("settings", data, error, (onError && onSuccess ? "callbacks" : "") + number(login));
    }
    void processLoginResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                              ErrorCallback onError, std::string authToken, UserCallback onSuccess,
                              std::uint64_t login) override {
        record("login", data, error, authToken + (onError && onSuccess ? "+callbacks" : "") + number(login));
    }
    void processMeResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                           std::string settingsHash, std::string authToken) override {
        record("me", data, error, settingsHash + "+" + authToken);
    }
    void processAuthTokenResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                  UserCallback onSuccess, ErrorCallback onError,
                                  std::uint64_t login) override {
        record("authToken", data, error, (onError && onSuccess ? "callbacks" : "") + number(login));
    }
    void onPingResponse(std::optional<std::string> data, std::optional<PalveroException> error) override {
        record("ping", data, error, "");
    }
    void releaseLoginInProgress(std::uint64_t login) override {
        record("release", std::nullopt, std::nullopt, number(login));
    }
    void logoutAnswered() override { record("release", std::nullopt, std::nullopt, ""); }
    void onLoginFailed(const PalveroException& error, std::uint64_t login) override {
        record("loginFailed", std::nullopt, error, number(login));
    }
    SourceValues sourceValues() override {
        std::lock_guard lock(mutex);
        return source;
    }

    std::vector<Call> calls() {
        std::lock_guard lock(mutex);
        return calls_;
    }

    std::mutex mutex;
    SourceValues source;
    /// Called after each record with the handler's values (set by a test before each request).
    std::function<void(const Call&)> next;

  private:
    // The login number a handler was handed back, as "#n" (none: "").
    static std::string number(std::uint64_t login) { return login ? "#" + std::to_string(login) : ""; }
    void record(std::string handler, std::optional<std::string> data, std::optional<PalveroException> error,
                std::string value) {
        Call call{std::move(handler), std::move(data), std::move(error), std::move(value)};
        std::function<void(const Call&)> then;
        {
            std::lock_guard lock(mutex);
            calls_.push_back(call);
            then = next;
        }
        if (then) then(call);
    }
    std::vector<Call> calls_;
};

// Supplies the active call from which the login body takes its "sid". Replies about calls are
// dropped, as the requests here are judged by the login handlers alone.
class RecordingCalls final : public CallReplies {
  public:
    std::optional<ActiveCallFacts> activeCall() override { return active; }
    void callFromReply(std::optional<std::string>, std::optional<PalveroException>, CallErrorCallback,
                       CallCallback) override {}
    // Empty means that no call is active; a test assigns it directly.
    std::optional<ActiveCallFacts> active;
};

// The id expected in the request bodies. No request here is passed it as an argument, so it has to
// equal the device id the code under test finds for itself.
const std::string kDeviceId = "00000000-0000-4000-8000-000000000001";

class LoginEndpointsTest : public EndpointTable {
  protected:
    void SetUp() override {
        EndpointTable::SetUp();
        // ApiConnection keeps the source values a request first saw, and that state outlives a
        // test. Without the reset here and in `TearDown`, one test's language or platform would
        // turn up in the next test's bodies.
        ApiConnection::resetSourceCopies();
        Runtime::Testing::setLoginReplies(facade);
        Runtime::Testing::setCallReplies(calls);
        HostApp app;
        // The bundle id is what the login and the heartbeat send as "origin", so it must match the
        // one in `fullInfo`.
        app.setBundleId("chat.example.app");
        HostApp::install(app);
    }
    void TearDown() override {
        Runtime::Testing::setLoginReplies(nullptr);
        Runtime::Testing::setCallReplies(nullptr);
        ApiConnection::resetSourceCopies();
        EndpointTable::TearDown();
    }

    // An operation whose reply reaches the test's completion through the recorded handler.
    EndpointFixture::Operation viaFacade(std::function<void()> send) {
        // Sets `next` anew just before each send, so the completion of an earlier run is never
        // called for a later request. The facade has one `next`, hence operations made here must
        // run one after another.
        return [this, send](RestCompletion done) {
            facade->next = [done](const RecordingFacade::Call& call) {
                // A release brings no body, so the usual answer is put in its place and a logout
                // can go through the same row checks as the other requests.
                if (call.handler == "release") {
                    done(std::string(kAnswer), std::nullopt);
                } else if (call.handler != "loginFailed") {
                    // `loginFailed` is passed over above, so it does not complete the operation;
                    // the remaining handlers hand on what they were given.
                    done(call.data, call.error);
                }
            };
            send();
        };
    }

    // The part of "appInfo" that the logout, push token and auth token bodies send; the login and
    // the heartbeat send the longer form built from it.
    static Json shortInfo() {
        return Json{{"version", "3.0.2"}, {"osVersion", "6.1.0-test"}, {"apiVersion", "v3.0"}};
    }
    // "uts" is the fixture clock's milliseconds as text, not as a number. It is read when the
    // expected body is built, so the clock must not move before the matching request is made.
    Json fullInfo() const {
        Json info = shortInfo();
        info["origin"] = "chat.example.app";
        info["uts"] = std::to_string(clock->nowMs());
        return info;
    }

    std::shared_ptr<RecordingFacade> facade = std::make_shared<RecordingFacade>();
    std::shared_ptr<RecordingCalls> calls = std::make_shared<RecordingCalls>();
};

TEST_F(LoginEndpointsTest, EveryRequestAsSentAndTheHandlerItsReplyReaches) {
    const ErrorCallback onError = [](const PalveroException&) {};
    const UserCallback onUser = [](const std::shared_ptr<User>&) {};
    const Json device{{"platform", "ios"}, {"userAgent", "pv_ios_sdk"}, {"deviceId", kDeviceId}};
    Json login = device;
    login["appInfo"] = fullInfo();
    Json logoutBody = device;
    logoutBody["appInfo"] = shortInfo();
    Json push = logoutBody;
    push["appInfo"]["pushNotification"] = {{"fcmDeviceToken", "fcm-1"}, {"settings", R"({"mute":true})"}};
    Json pushBare = logoutBody;
    pushBare["appInfo"]["pushNotification"] = {{"fcmDeviceToken", "fcm-1"}};
    const Json authToken{{"deviceId", kDeviceId}, {"uid", "u 9"}, {"appInfo", shortInfo()}};
    Json ping = login;
    ping["uid"] = "u1";
    ping["wsId"] = "res-1";

    std::vector<Row> rows{
        {"settings", viaFacade([&] {
             ApiConnection::getSettings(
                 "token-1", onError, [](auto&) {}, 7);
         }),
         "GET", kApiClientHost, "/v3.0/settings", std::nullopt, std::nullopt, Headers::authToken, false},
        {"login", viaFacade([&] {
             ApiConnection::loginWithAuthToken("token-1", HTTPMethod::put, onError, onUser, 8);
         }),
         "PUT", kApiClientHost, "/v3.0/me", std::nullopt, login, Headers::token, false},
        {"refresh", viaFacade([&] { ApiConnection::getMe("token-1", HTTPMethod::get, "hash-1"); }), "GET",
         kApiClientHost, "/v3.0/me", std::nullopt, std::nullopt, Headers::token, false},
        {"logout", viaFacade([&] { ApiConnection::logout("token-1"); }), "DELETE", kApiClientHost, "/v3.0/me",
         std::nullopt, logoutBody, Headers::authToken, false},
        {"auth token", viaFacade([&] { ApiConnection::createAuthToken("u 9", "key-1", onUser, onError, 9); }),
         "POST", kApiHost, "/v3.0/users/u%209/auth_tokens", std::nullopt, authToken, Headers::apiKey, false},
        {"push token with settings",
         [&](RestCompletion done) {
             ApiConnection::registerPushTokenWithSettings(
                 "fcm-1", R"({"mute":true})", [done](const std::string& text) { done(text, std::nullopt); },
                 [done](const PalveroException& e) { done(std::nullopt, e); });
         },
         "PUT", kApiClientHost, "/v3.0/me", std::nullopt, push, Headers::defaults, false},
        {"push token without settings",
         [&](RestCompletion done) {
             ApiConnection::registerPushTokenWithoutSettings(
                 "fcm-1", "", [done](const std::string& text) { done(text, std::nullopt); },
                 [done](const PalveroException& e) { done(std::nullopt, e); });
         },
         "PUT", kApiClientHost, "/v3.0/me", std::nullopt, pushBare, Headers::defaults, false},
        {"ping",
         viaFacade([&] { ApiConnection::ping("u1", "hash-1", 1700, "jwt-9"); }),
         "POST",
         "metrics-eu.palvero.chat",
         "/v1/ping",
         std::nullopt,
         ping,
         Headers::defaults,
         false,
         {{"settingsHash", "hash-1"}, {"authorization", "Bearer jwt-9"}, {"settingsHashReceivedAt", "1700"}}},
    };
    for (Row& row : rows) {
        if (std::string(row.name).rfind("push", 0) == 0) {
            // The push registration answers with its own text instead of the body.
            SCOPED_TRACE(row.name);
            const std::size_t before = service->requestCount();
            Outcome out = run(row.call);
            EXPECT_EQ(out.data, "Token  Registered Successfully");
            ASSERT_EQ(service->requestCount(), before + 1);
            const auto got = lastRequest();
            EXPECT_EQ(got.method, row.method);
            EXPECT_EQ(got.path, row.path);
            EXPECT_EQ(Json::parse(got.body), *row.body);
            expectHeaders(got, row.headers);
            continue;
        }
        checkRow(row);
    }
    // Without a stored login every one of them is still sent. A login request's reply is handed the
    // number of its login back.
    setStored({std::nullopt, "abc", "secret-token", kChatHost});
    for (const Row& row : rows) checkLoginGate(row);

    std::vector<std::pair<std::string, std::string>> handlers;
    for (const auto& call : facade->calls()) handlers.emplace_back(call.handler, call.value);
    const std::vector<std::pair<std::string, std::string>> once{
        {"settings", "callbacks#7"},  {"login", "token-1+callbacks#8"},
        {"me", "hash-1+token-1"},     {"release", ""},
        {"authToken", "callbacks#9"}, {"ping", ""}};
    std::vector<std::pair<std::string, std::string>> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(handlers, twice);
}

TEST_F(LoginEndpointsTest, ARequestNotSentForLackOfNetworkGoesWhereEachReplyWouldNot) {
    reachable->setReachable(false);
    std::vector<std::string> heard;
    auto onError = [&](const PalveroException& e) { heard.push_back("onError:" + e.errorCode()); };
    // Turns each call into one line of text: a refused refresh gives
    // "me:ERROR_INTERNET_UNAVAILABLE", and a release, having no error, gives just "release:". Any
    // data would add ":data", which no case expects.
    facade->next = [&](const RecordingFacade::Call& call) {
        heard.push_back(call.handler + ":" + (call.error ? call.error->errorCode() : "") +
                        (call.data ? ":data" : ""));
    };
    // What is heard depends on what the request has to clean up and whom it can tell. Settings,
    // login, auth token and push token report to the caller's `onError`; login and auth token
    // first tell the facade, through `loginFailed` or `release`. Refresh and ping take no error
    // callback, so their reply handler gets the error. Logout only releases.
    struct Case {
        const char* name;
        std::function<void()> send;
        std::vector<std::string> heard;
    } cases[] = {
        {"settings",
         [&] { ApiConnection::getSettings("t", onError, [](auto&) {}); },
         {"onError:ERROR_INTERNET_UNAVAILABLE"}},
        {"login",
         [&] { ApiConnection::loginWithAuthToken("t", HTTPMethod::put, onError, [](auto&) {}); },
         {"loginFailed:ERROR_INTERNET_UNAVAILABLE", "onError:ERROR_INTERNET_UNAVAILABLE"}},
        {"refresh",
         [&] { ApiConnection::getMe("t", HTTPMethod::get, "h"); },
         {"me:ERROR_INTERNET_UNAVAILABLE"}},
        {"logout", [&] { ApiConnection::logout("t"); }, {"release:"}},
        {"auth token",
         [&] {
             ApiConnection::createAuthToken(
                 "u", "k", [](auto&) {}, onError);
         },
         {"release:", "onError:ERROR_INTERNET_UNAVAILABLE"}},
        {"push token",
         [&] {
             ApiConnection::registerPushToken(
                 "f", "", [&](auto&) { heard.push_back("onSuccess"); }, onError);
         },
         {"onError:ERROR_INTERNET_UNAVAILABLE"}},
        {"ping", [&] { ApiConnection::ping("u", "", 0, ""); }, {"ping:ERROR_INTERNET_UNAVAILABLE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        c.send();
        // Compared straight after `send` with no waiting, so a callback put off to another thread
        // would be missed and fail the case.
        EXPECT_EQ(heard, c.heard) << "all at once, on the caller's thread";
    }
    EXPECT_EQ(service->requestCount(), 0u);
}

TEST_F(LoginEndpointsTest, ServiceErrorsReachTheReplyHandlers) {
    service->enqueue("PUT", "", "/v3.0/me", ScriptedResponse::errorEnvelope(401, "AUTH_ERR", "bad token"));
    Outcome out = run(viaFacade([] {
        // These callbacks can stay empty, because the recording facade notes that they exist and
        // does not call them.
        ApiConnection::loginWithAuthToken(
            "t", HTTPMethod::put, [](auto&) {}, [](auto&) {});
    }));
    EXPECT_EQ(out.error, PalveroException("AUTH_ERR", "bad token"));
    EXPECT_TRUE(out.onLoop);
    // An error from the service is still a reply, so it goes to `processLoginResponse`;
    // `onLoginFailed` is the path for a login that was not sent.
    EXPECT_EQ(facade->calls().back().handler, "login");

    service->enqueue("PUT", "", "/v3.0/me", ScriptedResponse::errorEnvelope(500, "E", "down"));
    // A push token request goes past the facade, so `viaFacade` cannot wait for it. The promise
    // takes its outcome instead: empty for success, otherwise the error.
    std::promise<std::optional<PalveroException>> pushed;
    ApiConnection::registerPushToken(
        "f", "", [&](auto&) { pushed.set_value(std::nullopt); },
        [&](const PalveroException& e) { pushed.set_value(e); });
    auto future = pushed.get_future();
    // Ends the test after 20 seconds without an answer, where `get` alone would block without
    // limit.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), PalveroException("E", "down"));
}

TEST_F(LoginEndpointsTest, TheAppInfoOfTheLoginAndTheHeartbeat) {
    using Form = ApiConnection::DeviceBodyForm;
    // No call: no "sid"; a call without a session id: none either; with one: "sid".
    EXPECT_FALSE(ApiConnection::deviceBody(Form::login)["appInfo"].contains("sid"));
    calls->active = ActiveCallFacts{std::nullopt, 0};
    EXPECT_FALSE(ApiConnection::deviceBody(Form::login)["appInfo"].contains("sid"));
    calls->active = ActiveCallFacts{"call-7", 0};
    EXPECT_EQ(ApiConnection::deviceBody(Form::login)["appInfo"]["sid"], "call-7");
    // The call with id "call-7" is still active here, so it is the form of the body and not the
    // lack of a call that leaves "sid" out of the heartbeat.
    EXPECT_FALSE(ApiConnection::deviceBody(Form::ping)["appInfo"].contains("sid"));

    // Source values: none sent while empty; each request keeps the values it first saw.
    Json info = ApiConnection::deviceBody(Form::ping)["appInfo"];
    for (const char* key : {"language", "platform", "resource"}) EXPECT_FALSE(info.contains(key)) << key;
    ApiConnection::resetSourceCopies();
    {
        // The block frees the mutex before `deviceBody` is called, which reads the source through
        // `sourceValues` and would otherwise wait for this same thread.
        std::lock_guard lock(facade->mutex);
        facade->source = {"en", "flutter", "kit-1"};
    }
    info = ApiConnection::deviceBody(Form::login)["appInfo"];
    EXPECT_EQ(info["language"], "en");
    EXPECT_EQ(info["platform"], "flutter");
    EXPECT_EQ(info["resource"], "kit-1");
    {
        std::lock_guard lock(facade->mutex);
        facade->source = {"de", "", ""};
    }
    // Login and heartbeat keep separate copies. The login was built while the source said "en" and
    // stays with it; the heartbeat is first built after the reset once the source says "de", so it
    // takes "de".
    EXPECT_EQ(ApiConnection::deviceBody(Form::login)["appInfo"]["language"], "en");
    EXPECT_EQ(ApiConnection::deviceBody(Form::ping)["appInfo"]["language"], "de");
    EXPECT_FALSE(ApiConnection::deviceBody(Form::ping)["appInfo"].contains("platform"));
    // The top-level "platform" is not the one in "appInfo": it stays "ios" although the login's
    // source value is "flutter".
    EXPECT_EQ(ApiConnection::deviceBody(Form::login)["platform"], "ios");
    EXPECT_FALSE(ApiConnection::deviceBody(Form::logout)["appInfo"].contains("language"));

    // No bundle id: an empty origin. No resource id: the heartbeat makes one and sends it.
    HostApp::install(HostApp().setBundleId(""));
    // Unlike the source values, an empty origin is still sent as a key with an empty string.
    EXPECT_EQ(ApiConnection::deviceBody(Form::ping)["appInfo"]["origin"], "");
    facadeState().update([](FacadeValues& v) { v.resourceId = ""; });
    const std::string made = ApiConnection::deviceBody(Form::ping)["wsId"];
    EXPECT_EQ(made.rfind("ios-", 0), 0u) << made;
    // Reads the state back to show that the new id was stored there, which lets later heartbeats
    // send the same "wsId" and not a fresh one each time.
    EXPECT_EQ(facadeState().read([](const FacadeValues& v) { return v.resourceId; }), made)
        << "and it is kept";
}

// Empty strings and a time of 0 count as absent for the three headers, while an empty uid still
// goes into the body as "".
TEST_F(LoginEndpointsTest, ThePingWithoutTokenOrTimeSendsNeitherField) {
    Outcome out = run(viaFacade([] { ApiConnection::ping("", "", 0, ""); }));
    ASSERT_FALSE(out.error);
    const auto got = lastRequest();
    EXPECT_FALSE(got.header("authorization"));
    EXPECT_FALSE(got.header("settingsHash"));
    EXPECT_FALSE(got.header("settingsHashReceivedAt"));
    EXPECT_EQ(Json::parse(got.body)["uid"], "");
}

}  // namespace
}  // namespace palvero::detail
