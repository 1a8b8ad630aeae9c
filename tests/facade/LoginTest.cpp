// Login by user id and key or by auth token: checks, the guard, the replies and what a login stores.
#include <fstream>

#include "FacadeFixture.hpp"
#include "cache/DBManager.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "platform/SecureStoreWorker.hpp"

#include <sys/wait.h>

#include <csignal>
#include "palvero/model/TextMessage.hpp"
#include "platform/TestDoubles.hpp"
#include "support/ChatSamples.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;

class LoginTest : public FacadeTest {
  protected:
    void SetUp() override {
        FacadeTest::SetUp();
        defaults().setInt(SDKUserDefaults::app_version, build::kLibraryMajorVersion);
        ASSERT_EQ(startUp(), "");
        http->setHandler([this](const platform::HttpRequest& r) { return answer(r); });
    }

    static platform::HttpResponse json(long status, const Json& body) {
        platform::HttpResponse r;
        r.status = status;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = body.dump();
        return r;
    }

    // The service: tokens for any uid, "/me" with or without settings, "/settings", logout.
    platform::HttpResponse answer(const platform::HttpRequest& r) {
        const std::string& url = r.url;
        if (url.ends_with("/auth_tokens")) {
            const auto start = url.find("/users/") + 7;
            const auto uid = url.substr(start, url.size() - start - 12);
            return json(200, {{"data", {{"uid", uid}, {"authToken", "token-" + uid}}}});
        }
        if (url.ends_with("/me") && r.method == "PUT") {
            loginSentAt.push_back(loop->now());
            if (meReply) return *meReply;
            auto token = r.header("authToken").value_or("");
            Json user = userObject(token.substr(6));
            if (withSettings) user["settings"] = settings;
            return json(200, {{"data", user}});
        }
        if (url.ends_with("/settings")) return json(200, {{"data", settings}});
        if (url.find("/messages?") != std::string::npos && polledMessages)
            return json(200, {{"data", *std::exchange(polledMessages, std::nullopt)}});
        if (url.ends_with("/ping") && staleHeartbeats > 0) {
            --staleHeartbeats;
            return json(403, {{"error", {{"code", "ERR_SETTINGS_HASH_OUTDATED"}, {"message", "stale"}}}});
        }
        if (url.ends_with("/ping") && pingError) {
            // Once: the login that a stale heartbeat causes brings the service's current state.
            auto code = *std::exchange(pingError, std::nullopt);
            return json(403, {{"error", {{"code", code}, {"message", "stale"}}}});
        }
        if (url.ends_with("/me") && r.method == "GET") {
            Json user = userObject("u1");
            user["settings"] = refreshedSettings;
            return json(200, {{"data", user}});
        }
        return json(200, {{"data", Json::object()}});
    }

    // The REST requests but the heartbeat's, as "METHOD path".
    std::vector<platform::HttpRequest> restRequests() const {
        std::vector<platform::HttpRequest> out;
        for (const auto& r : http->requests())
            if (!r.url.ends_with("/ping")) out.push_back(r);
        return out;
    }
    std::vector<std::string> requestsSeen() const {
        std::vector<std::string> out;
        for (const auto& r : restRequests())
            out.push_back(r.method + " " + r.url.substr(r.url.find("/v3.0") + 5));
        return out;
    }
    std::size_t pings() const { return http->requestCount() - restRequests().size(); }

    Json settings = settingsDocument();
    Json refreshedSettings = settingsDocument();
    std::optional<std::string> pingError;
    std::optional<Json> polledMessages;
    int staleHeartbeats = 0;
    std::vector<std::int64_t> loginSentAt;  ///< heartbeats still to be answered "ERR_SETTINGS_HASH_OUTDATED"
    bool withSettings = true;
    std::optional<platform::HttpResponse> meReply;
    std::vector<std::string> outcomes;
    Palvero::UserCallback onUser = [this](const std::shared_ptr<User>& u) {
        outcomes.push_back("ok:" + *u->uid());
    };
    Palvero::ErrorCallback onError = [this](const PalveroException& e) {
        outcomes.push_back("error:" + e.errorCode());
    };
};

TEST_F(LoginTest, ArgumentChecksComeFirstAndInOrder) {
    struct Case {
        std::string uid, key, code;
    };
    const Case cases[] = {{"", "k", "ERROR_BLANK_UID"},
                          {"u1", "", "ERROR_API_KEY_NOT_FOUND"},
                          {"u 1", "k y", "ERROR_UID_WITH_SPACE"},
                          {"u1", "k y", "ERROR_API_WITH_SPACE"}};
    for (const auto& c : cases) Palvero::loginUID(c.uid, c.key, onUser, onError);
    Palvero::loginAuthToken("", onUser, onError);
    Palvero::loginAuthToken("a b", onUser, onError);
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"error:ERROR_BLANK_UID", "error:ERROR_API_KEY_NOT_FOUND",
                                        "error:ERROR_UID_WITH_SPACE", "error:ERROR_API_WITH_SPACE",
                                        "error:ERROR_BLANK_AUTHTOKEN", "error:ERROR_AUTHTOKEN_WITH_SPACE"}));
    loop->runPending();
    EXPECT_EQ(http->requestCount(), 0u);
}

TEST_F(LoginTest, ALoginByUidStoresTheSessionAndConnectsTheSocket) {
    Palvero::loginUID("u1\n", "key", onUser, onError);  // a trailing line break passes and is sent trimmed
    loop->runPending();
    EXPECT_EQ(outcomes, std::vector<std::string>{"ok:u1"});
    EXPECT_EQ(loginDelegate->events(), std::vector<std::string>{"success:u1"});
    EXPECT_EQ(requestsSeen(), (std::vector<std::string>{"POST /users/u1/auth_tokens", "PUT /me"}));
    EXPECT_EQ(defaults().getUID(), "u1");
    EXPECT_EQ(defaults().getAuthToken(), "token-u1");
    EXPECT_EQ(defaults().getJWT(), "jwt-u1");
    EXPECT_EQ(defaults().getString(SDKUserDefaults::chatJIDHost), "chat.palvero.test");
    EXPECT_TRUE(defaults().getUserObject());
    EXPECT_TRUE(defaults().getSettingsObject());
    EXPECT_FALSE(detail::loginGuard().isSet());
    EXPECT_FALSE(detail::facadeState().snapshot().sessionResetLocally);
    ASSERT_TRUE(sockets->last());
    EXPECT_EQ(sockets->last()->connectCalls(), 1);
    ASSERT_TRUE(Palvero::getLoggedInUser());
    // The cache row survives a restart of the library.
    detail::resetFacadeState();
    EXPECT_EQ(Palvero::getLoggedInUser()->uid(), "u1");
}

TEST_F(LoginTest, TheStoredTokenLogsInAtOnceAndASecondLoginWhileOneRunsSendsNothing) {
    Palvero::loginAuthToken("token-u1", onUser, onError);
    Palvero::loginAuthToken("token-u1", onUser, onError);  // the guard is set: nothing is sent
    EXPECT_EQ(restRequests().size(), 1u);
    EXPECT_EQ(outcomes, std::vector<std::string>{"error:ERROR_LOGIN_IN_PROGRESS"});
    loop->runPending();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error:ERROR_LOGIN_IN_PROGRESS", "ok:u1"}));
    outcomes.erase(outcomes.begin());

    // Same uid again: the stored token is used and the held user answers without a request.
    Palvero::loginUID("u1", "key", onUser, onError);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok:u1", "ok:u1"}));
    EXPECT_EQ(restRequests().size(), 1u);
    EXPECT_EQ(loginDelegate->events(), (std::vector<std::string>{"success:u1", "success:u1"}));
}

TEST_F(LoginTest, AnotherUserLogsTheFirstOutBeforeItsTokenIsRequested) {
    Palvero::loginUID("u1", "key", onUser, onError);
    loop->runPending();
    Palvero::loginUID("u2", "key", onUser, onError);
    loop->runPending();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok:u1", "ok:u2"}));
    EXPECT_EQ(loginDelegate->events(), (std::vector<std::string>{"success:u1", "logout", "success:u2"}));
    EXPECT_EQ(requestsSeen(),
              (std::vector<std::string>{"POST /users/u1/auth_tokens", "PUT /me", "POST /users/u2/auth_tokens",
                                        "DELETE /me", "PUT /me"}));
    // The old session's logout carries the old token.
    EXPECT_EQ(restRequests()[3].header("authToken"), "token-u1");
    EXPECT_EQ(defaults().getUID(), "u2");
}

TEST_F(LoginTest, TheOldSessionsLogoutReplyLeavesTheGuardOfTheNewLoginSet) {
    Palvero::loginUID("u1", "key", onUser, onError);
    loop->runPending();
    // The switch to u2 sends its token request and then the logout of u1; the "/me" login that the
    // token starts is still running when the logout's reply comes in.
    http->hold(true);
    Palvero::loginUID("u2", "key", onUser, onError);
    http->release();
    loop->runPending();
    ASSERT_EQ(requestsSeen().back(), "PUT /me");
    EXPECT_TRUE(detail::loginGuard().isSet());
    Palvero::loginAuthToken("token-u3", onUser, onError);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok:u1", "error:ERROR_LOGIN_IN_PROGRESS"}));

    http->hold(false);
    http->release();
    loop->runPending();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok:u1", "error:ERROR_LOGIN_IN_PROGRESS", "ok:u2"}));
    EXPECT_FALSE(detail::loginGuard().isSet());

    // With no login running, a logout's reply releases the guard as before (a guard left set by a
    // reset's re-login that never answered, for one).
    detail::loginGuard().force();
    Palvero::logout({});
    loop->runPending();
    EXPECT_FALSE(detail::loginGuard().isSet());
}

// A logout while a login waits for the service ends that login: its late replies store nothing and
// never log it in, its caller hears why, and the guard holds until then (through the settings fetch),
// so a second login waits for the first to end and is never taken over by it.
TEST_F(LoginTest, ALogoutDuringALoginEndsItAndItsLateRepliesStoreNothing) {
    const auto nothingOfAliceStored = [this] {
        EXPECT_FALSE(defaults().getUID());
        EXPECT_FALSE(defaults().getObject(SDKUserDefaults::user_object));
        EXPECT_FALSE(Palvero::getLoggedInUser());
        EXPECT_FALSE(detail::CurrentUserRepo().getCurrentUser());
    };
    // While its "/me" login waits.
    http->hold(true);
    Palvero::loginAuthToken("token-alice", onUser, onError);
    Palvero::logout({});
    http->hold(false);
    http->release();
    loop->runPending();
    EXPECT_EQ(outcomes, std::vector<std::string>{"error:ERROR_LOGIN_ENDED"});
    nothingOfAliceStored();
    EXPECT_TRUE(loginDelegate->events().empty());

    // While its settings are fetched: a second login waits, and one after the logout is not taken over.
    outcomes.clear();
    withSettings = false;
    http->hold(true);
    Palvero::loginAuthToken("token-alice", onUser, onError);
    http->release();  // the "/me" reply; the settings fetch it sends waits
    loop->runPending();
    ASSERT_EQ(requestsSeen().back(), "GET /settings");
    Palvero::loginAuthToken("token-carol", onUser, onError);
    EXPECT_EQ(outcomes, std::vector<std::string>{"error:ERROR_LOGIN_IN_PROGRESS"});
    Palvero::logout({});
    nothingOfAliceStored();
    Palvero::loginAuthToken("token-carol", onUser, onError);
    http->hold(false);
    for (int round = 0; round < 3; ++round) {
        http->release();
        loop->runPending();
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error:ERROR_LOGIN_IN_PROGRESS", "error:ERROR_LOGIN_ENDED",
                                                  "ok:carol"}));
    EXPECT_EQ(defaults().getUID(), "carol");
    EXPECT_EQ(Palvero::getLoggedInUser()->uid(), "carol");
    auto row = detail::CurrentUserRepo().getCurrentUser();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->uid(), "carol");
    EXPECT_EQ(loginDelegate->events(), std::vector<std::string>{"success:carol"});
    EXPECT_FALSE(detail::loginGuard().isSet());
}

// A logout from the message delegate while frames stream in: the frames read before it, in the
// batches after the current one, reach no delegate, and the next user does not start from their ids.
TEST_F(LoginTest, FramesReadBeforeALogoutReachNoDelegateAfterIt) {
    struct Messages final : PalveroMessageDelegate {
        void onTextMessageReceived(const std::shared_ptr<TextMessage>& m) override {
            ids.push_back(m->id());
            if (then) then(m->id());
        }
        std::vector<std::int64_t> ids;
        std::function<void(std::int64_t)> then;
    };
    auto messages = std::make_shared<Messages>();
    Palvero::setMessagedelegate(messages);
    Palvero::loginUID("u1", "key", onUser, onError);
    loop->runPending();
    auto link = sockets->last();
    ASSERT_TRUE(link);
    link->emitConnected();
    loop->runPending();
    const auto frame = [](std::int64_t id) {
        return Json{{"type", "message"},
                    {"deviceId", "elsewhere"},
                    {"body", test::textMessageJson(id, "u2", "u1", "hi")}}
            .dump();
    };
    messages->then = [&](std::int64_t id) {
        if (id == 1)
            for (std::int64_t next = 3; next <= 6; ++next) link->emitText(frame(next));  // the next batch
        if (id == 2) Palvero::logout({});
    };
    link->emitText(frame(1));
    link->emitText(frame(2));
    loop->runPending();
    loop->advance(1000);
    EXPECT_EQ(messages->ids, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(Palvero::getLastDeliveredMessageId(), 0);
    EXPECT_EQ(detail::realtimeState().snapshot().latestMessageId, 0);
    EXPECT_EQ(loginDelegate->events(), (std::vector<std::string>{"success:u1", "logout"}));
    Palvero::setMessagedelegate(nullptr);
}

TEST_F(LoginTest, TheNewUserOfASwitchGetsARealtimeLinkWhenTheOldOneClosesLate) {
    Palvero::loginUID("u1", "key", onUser, onError);
    loop->runPending();
    auto first = sockets->last();
    ASSERT_TRUE(first);
    first->emitConnected();
    loop->runPending();
    ASSERT_TRUE(controller()->isConnected());

    // The old link's close is asked for at the logout; the service confirms it only after u2's login.
    Palvero::loginUID("u2", "key", onUser, onError);
    loop->runPending();
    ASSERT_EQ(outcomes, (std::vector<std::string>{"ok:u1", "ok:u2"}));
    EXPECT_EQ(first->disconnectCodes(), std::vector<std::uint16_t>{1000});
    first->emitDisconnected("bye", 1000);
    loop->runPending();
    auto second = sockets->last();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->connectCalls(), 1);
}

TEST_F(LoginTest, AReplyWithoutSettingsFetchesThemAndCompletes) {
    withSettings = false;
    Palvero::loginAuthToken("token-u1", onUser, onError);
    loop->runPending();
    EXPECT_EQ(outcomes, std::vector<std::string>{"ok:u1"});
    EXPECT_EQ(requestsSeen(), (std::vector<std::string>{"PUT /me", "GET /settings"}));
    EXPECT_TRUE(defaults().getSettingsObject());
    EXPECT_TRUE(detail::isValid(detail::sessionState().snapshot().pingTimer));
}

TEST_F(LoginTest, PollingSettingsThrottleRealtimeAfterSuccess) {
    settings["POLLING_ENABLED"] = true;
    std::optional<Palvero::ConnectionStatus> statusAtSuccess;
    Palvero::loginAuthToken(
        "token-u1", [&](const std::shared_ptr<User>&) { statusAtSuccess = Palvero::getConnectionStatus(); },
        onError);
    loop->runPending();
    ASSERT_TRUE(sockets->last());  // still asked to connect
    EXPECT_NE(statusAtSuccess, Palvero::ConnectionStatus::featureThrottled);
    EXPECT_EQ(Palvero::getConnectionStatus(), Palvero::ConnectionStatus::featureThrottled);
    EXPECT_EQ(connectionDelegate->throttled.load(), 1);
    EXPECT_EQ(defaults().getBool(SDKUserDefaults::isRegisteredForXmpp), true);
    ASSERT_TRUE(detail::isValid(detail::realtimeState().snapshot().pollingTimer));

    // Logout stops the polling with everything else: no poll goes out afterwards.
    Palvero::logout([](const std::string&) {});
    const auto before = http->requestCount();
    loop->advance(5 * 60'000);
    EXPECT_EQ(http->requestCount(), before);
    EXPECT_FALSE(detail::isValid(detail::realtimeState().snapshot().pollingTimer));
}

TEST_F(LoginTest, APollingLoginDeliversThePolledMessages) {
    struct Texts : PalveroMessageDelegate {
        void onTextMessageReceived(const std::shared_ptr<TextMessage>& m) override { ids.push_back(m->id()); }
        std::vector<std::int64_t> ids;
    };
    auto texts = std::make_shared<Texts>();
    Palvero::setMessagedelegate(texts);
    settings["POLLING_ENABLED"] = true;
    Palvero::loginAuthToken("token-u1", onUser, onError);
    loop->runPending();
    ASSERT_EQ(outcomes, std::vector<std::string>{"ok:u1"});
    EXPECT_TRUE(controller()->isAccidentalDisconnect());

    polledMessages = Json::array(
        {test::textMessageJson(71, "u2", "u1", "hi"), test::textMessageJson(72, "u2", "u1", "there")});
    loop->advance(5'000 + 100);
    EXPECT_EQ(texts->ids, (std::vector<std::int64_t>{71, 72}));
}

TEST_F(LoginTest, FailedRepliesReachTheDelegateAndTheCallerAndReleaseTheGuard) {
    struct Case {
        platform::HttpResponse reply;
        std::string code;
    };
    platform::HttpResponse notJson = json(200, Json::object());
    notJson.body = "not json";
    const Case cases[] = {
        {json(401, {{"error", {{"code", "AUTH_ERR_AUTH_TOKEN_NOT_FOUND"}, {"message", "no"}}}}),
         "AUTH_ERR_AUTH_TOKEN_NOT_FOUND"},
        {notJson, "ERROR_JSON_EXCEPTION"},
        {json(200, {{"data", Json::array()}}), "ERROR_JSON_EXCEPTION"},
        {json(200, {{"data", {{"uid", 5}}}}), "ERROR_JSON_EXCEPTION"},
        {json(200, {{"data", {{"uid", "u1"}, {"settings", {{"CHAT_HOST", 5}}}}}}), "ERROR_JSON_EXCEPTION"},
    };
    for (const auto& c : cases) {
        meReply = c.reply;
        outcomes.clear();
        Palvero::loginAuthToken("token-u1", onUser, onError);
        loop->runPending();
        EXPECT_EQ(outcomes, std::vector<std::string>{"error:" + c.code}) << c.reply.body;
        EXPECT_FALSE(detail::loginGuard().isSet());
        EXPECT_FALSE(defaults().getUID());
    }
    EXPECT_EQ(loginDelegate->events().size(), std::size(cases));
}

TEST_F(LoginTest, ACacheThatCannotBeOpenedIsAFailedLogin) {
    // A documents "folder" that is a file: the cache file cannot be made.
    auto blocker = folder / "blocked";
    { std::ofstream(blocker) << "x"; }
    HostApp::install(HostApp().setInfoValue("Palverix", build::kDebugCode).setDocumentsFolder(blocker));
    detail::DBManager::shared().close();
    Palvero::loginAuthToken("token-u1", onUser, onError);
    loop->runPending();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].starts_with("error:")) << outcomes[0];
    EXPECT_FALSE(defaults().getUID());
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
    EXPECT_EQ(loginDelegate->events(), std::vector<std::string>{"failed:ERROR_DATABASE_UNAVAILABLE"});
    // A failed login opens no realtime link and starts no heartbeat.
    EXPECT_EQ(sockets->last(), nullptr);
    auto heartbeat = detail::sessionState().snapshot().pingTimer;
    EXPECT_FALSE(heartbeat && heartbeat->isValid());
}

// A secure store that refuses to keep one key (a keyring that turns a write down, a full disk).
// The rows of a cache table; -1 when the table cannot be read.
std::int64_t cacheRows(const std::string& table) {
    auto session = detail::DBManager::shared().session();
    session.openDatabase();
    auto q = session.query("SELECT COUNT(*) FROM " + table + ";", {});
    return q && q->step() ? q->columnInt64(0) : -1;
}

class RefusingSecureStore final : public platform::SecureStore {
  public:
    explicit RefusingSecureStore(std::string refused) : refused_(std::move(refused)) {}
    platform::SecureRead get(std::string_view key) override { return items_.get(key); }
    bool set(std::string_view key, std::string_view value) override {
        return key != refused_ && items_.set(key, value);
    }
    bool remove(std::string_view key) override { return items_.remove(key); }
    std::string_view backendName() const noexcept override { return "refusing"; }

  private:
    std::string refused_;
    platform::InMemorySecureStore items_;
};

TEST_F(LoginTest, ALoginWhoseTokenCannotBeStoredFailsAndLeavesNoSession) {
    for (const bool wholeStoreFails : {false, true}) {
        SCOPED_TRACE(wholeStoreFails ? "store unavailable" : "token refused");
        auto memory = std::make_shared<platform::InMemorySecureStore>();
        memory->setFailing(true);
        std::shared_ptr<platform::SecureStore> store = memory;
        if (!wholeStoreFails)
            store = std::make_shared<RefusingSecureStore>(std::string(SDKUserDefaults::KEY_TOKEN));
        platform::setSecureStore(store);
        outcomes.clear();
        const std::size_t eventsBefore = loginDelegate->events().size();

        Palvero::loginUID("u1", "key", onUser, onError);
        loop->runPending();
        EXPECT_EQ(outcomes, std::vector<std::string>{"error:ERROR_LOGIN_NOT_STORED"});
        const auto events = loginDelegate->events();
        ASSERT_EQ(events.size(), eventsBefore + 1);
        EXPECT_EQ(events.back(), "failed:ERROR_LOGIN_NOT_STORED");
        EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
        // Nothing of the session is left for a restart to find.
        EXPECT_FALSE(defaults().getUID());
        EXPECT_FALSE(defaults().getAuthToken());
        EXPECT_FALSE(defaults().getJWT());
        EXPECT_EQ(sockets->last(), nullptr);
        auto heartbeat = detail::sessionState().snapshot().pingTimer;
        EXPECT_FALSE(heartbeat && heartbeat->isValid());
        // Nor in the cache: the user's row and the settings row were written before the keys failed.
        EXPECT_EQ(cacheRows("CurrentUser"), 0);
        EXPECT_EQ(cacheRows("Settings"), 0);
        EXPECT_FALSE(
            detail::sessionState().read([](const detail::SessionValues& v) { return v.cachedSettings; }));
    }

    // Once the store works again the login goes through.
    platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
    outcomes.clear();
    Palvero::loginUID("u1", "key", onUser, onError);
    loop->runPending();
    EXPECT_EQ(outcomes, std::vector<std::string>{"ok:u1"});
    EXPECT_EQ(defaults().getAuthToken(), "token-u1");
}

// The secure store of a process that dies: items kept as files, and the process killed before or
// after its n-th write or removal (the points 2n and 2n+1).
class DyingSecureStore final : public platform::SecureStore {
  public:
    DyingSecureStore(std::filesystem::path folder, int dieAt) : files_(std::move(folder)), dieAt_(dieAt) {}
    platform::SecureRead get(std::string_view key) override { return files_.get(key); }
    bool set(std::string_view key, std::string_view value) override {
        point();
        const bool ok = files_.set(key, value);
        point();
        return ok;
    }
    bool remove(std::string_view key) override {
        point();
        const bool ok = files_.remove(key);
        point();
        return ok;
    }
    std::string_view backendName() const noexcept override { return "dying"; }

  private:
    void point() {
        if (reached_++ == dieAt_) ::kill(::getpid(), SIGKILL);
    }
    platform::FileSecureStore files_;
    int dieAt_;
    int reached_ = 0;
};

// A process killed at any point of a login (a child process, killed at each point between its writes
// in turn) leaves the whole session or none: the next start never finds a user id without its secrets.
TEST_F(LoginTest, AProcessKilledDuringALoginLeavesTheWholeSessionOrNone) {
    int whole = 0, none = 0;
    for (int dieAt = 0; dieAt < 40; ++dieAt) {
        SCOPED_TRACE("killed at point " + std::to_string(dieAt));
        if (dieAt > 0) {
            TearDown();
            SetUp();
        }
        // Files, as a real start keeps them, in a data folder of this round's own.
        const auto data = folder / "data";
        platform::setLibraryDataFolder(data);
        platform::setKeyValueSuiteOpener(nullptr);
        platform::resetKeyValueSuites();
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            auto worker = std::make_shared<platform::SecureStoreWorker>(
                [data, dieAt] { return std::make_shared<DyingSecureStore>(data / "secure", dieAt); });
            platform::setSecureStore(worker);
            bool answered = false;
            Palvero::loginAuthToken(
                "token-u1", [&](const std::shared_ptr<User>&) { answered = true; },
                [&](const PalveroException&) { answered = true; });
            for (int i = 0; i < 20 && !answered; ++i) {
                loop->runPending();
                worker->drain();
            }
            platform::flushKeyValueSuites();
            ::_exit(answered ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

        // The next start, in this process, on what the dead one left.
        platform::resetKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::FileSecureStore>(data / "secure"));
        detail::DBManager::shared().close();
        ASSERT_EQ(startUp(), "");
        loop->runPending();
        if (defaults().getUID()) {
            ++whole;
            EXPECT_EQ(defaults().getUID(), "u1");
            EXPECT_EQ(defaults().getAuthToken(), "token-u1");
            EXPECT_EQ(defaults().getJWT(), "jwt-u1");
            EXPECT_TRUE(defaults().getUserObject());
            EXPECT_TRUE(defaults().getSettingsObject());
            EXPECT_NE(Palvero::getLoggedInUser(), nullptr);
        } else {
            ++none;
            EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
        }
        platform::setLibraryDataFolder(std::nullopt);
        if (!killed) break;  // the login got past every point
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(none, 0);
}

TEST_F(LoginTest, TheHeartbeatRunsWhileLoggedInAndStopsAtLogout) {
    Palvero::loginAuthToken("token-u1", onUser, onError);
    loop->runPending();
    EXPECT_EQ(pings(), 1u);  // the first heartbeat goes out at once
    loop->advance(60'000);
    EXPECT_EQ(pings(), 2u);
    Palvero::loginAuthToken("token-u1", onUser, onError);  // a second start leaves the timer alone
    loop->advance(60'000);
    EXPECT_EQ(pings(), 3u);
    Palvero::logout([](const std::string&) {});
    loop->advance(5 * 60'000);
    EXPECT_EQ(pings(), 3u);

    // With the settings' switch off no heartbeat starts.
    settings["ANALYTICS_PING_DISABLED"] = true;
    Palvero::loginAuthToken("token-u1", onUser, onError);
    loop->advance(2 * 60'000);
    EXPECT_EQ(pings(), 3u);
}

TEST_F(LoginTest, HeartbeatAnswersRefreshOrResetTheLogin) {
    Palvero::loginAuthToken("token-u1", onUser, onError);
    loop->runPending();
    ASSERT_EQ(outcomes, std::vector<std::string>{"ok:u1"});

    // "ERR_NO_AUTH": the user and settings are refreshed from "/me"; the same hash changes nothing more.
    pingError = "ERR_NO_AUTH";
    loop->advance(60'000);
    EXPECT_EQ(requestsSeen().back(), "GET /me");
    EXPECT_EQ(loginDelegate->events(), std::vector<std::string>{"success:u1"});

    // A refresh that brings another settings hash resets the session and logs in again.
    refreshedSettings["settingsHash"] = "hash-2";
    pingError = "ERR_NO_AUTH";
    loop->advance(60'000);
    EXPECT_EQ(loginDelegate->events(), (std::vector<std::string>{"success:u1", "logout", "success:u1"}));
    EXPECT_EQ(defaults().getAuthToken(), "token-u1");

    // "ERR_SETTINGS_HASH_OUTDATED": reset and log in again with the kept token.
    pingError = "ERR_SETTINGS_HASH_OUTDATED";
    const auto earlier = requestsSeen();
    const auto logins = std::count(earlier.begin(), earlier.end(), "PUT /me");
    loop->advance(60'000);
    auto seen = requestsSeen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "PUT /me"), logins + 1);
    EXPECT_EQ(loginDelegate->events().back(), "success:u1");
    EXPECT_TRUE(Palvero::getLoggedInUser());

    // Without a stored token "ERR_NO_AUTH" refreshes nothing.
    pingError = "ERR_NO_AUTH";
    defaults().remove(SDKUserDefaults::KEY_TOKEN);
    const auto before = restRequests().size();
    loop->advance(60'000);
    EXPECT_EQ(restRequests().size(), before);
}

TEST_F(LoginTest, AServiceThatKeepsCallingTheSettingsStaleIsAnsweredPacedAndBounded) {
    Palvero::loginAuthToken("token-u1", onUser, onError);
    loop->runPending();
    ASSERT_EQ(outcomes, std::vector<std::string>{"ok:u1"});
    loginSentAt.clear();
    const std::int64_t start = loop->now();
    staleHeartbeats = 50;  // every heartbeat, also the one right after each login again
    loop->advance(10 * 60'000);
    // At most one reset a heartbeat period, and three in all while no heartbeat is accepted.
    EXPECT_EQ(loginSentAt, (std::vector<std::int64_t>{start + 60'000, start + 120'000, start + 180'000}));
    EXPECT_EQ(loginDelegate->events().back(), "success:u1");
    EXPECT_TRUE(Palvero::getLoggedInUser());

    // Once the service accepts a heartbeat, a stale answer resets again.
    staleHeartbeats = 0;
    loop->advance(60'000);
    staleHeartbeats = 1;
    loginSentAt.clear();
    loop->advance(60'000);
    EXPECT_EQ(loginSentAt.size(), 1u);
}

TEST_F(LoginTest, ARefreshAnsweredAfterLogoutStoresNothingOfTheOldSession) {
    Palvero::loginAuthToken("token-u1", onUser, onError);
    loop->runPending();
    ASSERT_EQ(outcomes, std::vector<std::string>{"ok:u1"});
    pingError = "ERR_NO_AUTH";
    http->hold(true);
    loop->advance(60'000);
    http->release();  // the heartbeat's answer; the "/me" refresh it asks for waits
    loop->runPending();
    ASSERT_EQ(requestsSeen().back(), "GET /me");

    Palvero::logout({});
    http->hold(false);
    http->release();
    loop->runPending();
    EXPECT_FALSE(defaults().getUserObject());
    EXPECT_FALSE(defaults().getSettingsObject());
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
}

TEST_F(LoginTest, AnUnreachableNetworkFailsTheLogin) {
    platform::setReachability(std::make_shared<platform::SettableReachability>(false));
    Palvero::loginUID("u1", "key", onUser, onError);
    Palvero::loginAuthToken("token-u1", onUser, onError);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error:ERROR_INTERNET_UNAVAILABLE",
                                                  "error:ERROR_INTERNET_UNAVAILABLE"}));
    EXPECT_EQ(loginDelegate->events(), std::vector<std::string>{"failed:ERROR_INTERNET_UNAVAILABLE"});
    EXPECT_FALSE(detail::loginGuard().isSet());
}

}  // namespace
}  // namespace palvero::testing
