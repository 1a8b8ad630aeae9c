// Login with a user id and key or with an auth token, the replies that complete it, and logout.
#include "cache/CurrentUserRepo.hpp"
#include "cache/DBError.hpp"
#include "cache/DBHelper.hpp"
#include "cache/DBManager.hpp"
#include "cache/SettingsRepo.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/Hosts.hpp"
#include "config/LoggedInUser.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "config/Settings.hpp"
#include "facade/LoginRequests.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/model/CurrentUser.hpp"
#include "platform/EventLoop.hpp"
#include "realtime/ConnectionNotices.hpp"
#include "realtime/MessagePolling.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

namespace {

constexpr std::string_view kLoggedOut = "User logged out successfully.";

bool hasBlank(const std::string& text) {
    return text.find(' ') != std::string::npos;
}

void notifyLoginSuccess(const std::shared_ptr<User>& user) {
    if (auto delegate = delegates().login.get()) delegate->onLoginSuccess(user);
}

bool pollingEnabled() {
    return facadeState().read([](const FacadeValues& v) { return v.pollingEnabled; });
}

bool analyticsPingDisabled() {
    return facadeState().read([](const FacadeValues& v) { return v.analyticsPingDisabled; });
}

// The guard check and the auth-token request of a login by user id.
// A login that finds another one running sends nothing; it says so rather than never answering.
PalveroException loginInProgress() {
    return PalveroException("ERROR_LOGIN_IN_PROGRESS",
                            "A login is already in progress. Please wait for it to finish.");
}

// What the caller of a login hears when a logout ended it before it completed.
PalveroException loginEnded() {
    return PalveroException("ERROR_LOGIN_ENDED",
                            "The login ended before it completed: a logout came first. Please log in again.");
}

// True (and the caller is told) when the login `login` has ended: a reply of it stores nothing.
bool endedLogin(std::uint64_t login, const ErrorHandler& onError) {
    if (loginGuard().holds(login)) return false;
    debugLog("dropped a reply of a login that has ended");
    onError(loginEnded());
    return true;
}

// Runs `store` for the login `login` as one step against the end of its session, so that a logout on
// another thread meanwhile either clears what it stores or comes first and keeps it out. False (and
// the caller is told) when the login has ended.
template <class Store>
bool storeWhileLoginRuns(std::uint64_t login, const ErrorHandler& onError, Store&& store) {
    if (loginGuard().sessionOf(login).whileHolds(std::forward<Store>(store))) return true;
    debugLog("dropped a reply of a login that has ended");
    onError(loginEnded());
    return false;
}

void requestAuthToken(const std::string& uid, const std::string& apiKey, UserSuccess onSuccess,
                      ErrorHandler onError) {
    const std::optional<std::uint64_t> login = loginGuard().tryAcquire();
    if (!login) {
        debugLog("A login is running already; this one is not sent");
        onError(loginInProgress());
        return;
    }
    sendAuthTokenRequest(trimmed(uid), apiKey, std::move(onSuccess), std::move(onError), *login);
}

// The guard check and the "/me" login.
void requestLogin(const std::string& authToken, UserSuccess onSuccess, ErrorHandler onError) {
    const std::optional<std::uint64_t> login = loginGuard().tryAcquire();
    if (!login) {
        debugLog("A login is running already; this one is not sent");
        onError(loginInProgress());
        return;
    }
    sendLoginRequest(authToken, std::move(onSuccess), std::move(onError), *login);
}

// Writes the user's cache row. A cache that cannot be opened is a failed login: the session would
// otherwise be reported as logged in with nothing stored.
std::optional<PalveroException> storeUserRow(const CurrentUser& user) {
    bool open = false;
    try {
        open = DBManager::shared().session().openDatabase();
    } catch (const DBError& error) {
        debugLog("The cache could not be opened while storing the user:", error.debugText());
        return PalveroException("ERROR_DATABASE_UNAVAILABLE",
                                "The local cache could not be opened: " + error.errorDescription());
    }
    if (open) CurrentUserRepo().insertCurrentUser(user);
    return std::nullopt;
}

// Stores the auth token and waits until every secret of the session is kept (the token, and the
// realtime token and the two documents written while the reply was read): only then may the user id
// that marks the session a restart resumes be written, so that a process that stops before leaves no
// user id without its secrets. `then` learns whether the secrets are kept.
void storeSessionSecrets(const std::string& authToken, const std::function<void(bool)>& then) {
    SDKUserDefaults defaults;
    if (!defaults.setString(SDKUserDefaults::KEY_TOKEN, authToken)) {
        then(false);
        return;
    }
    defaults.afterSessionSecretsKept(then);
}

// A login whose session keys could not be kept (a full disk, a read-only data folder, a keyring
// that refuses or does not answer) would look logged in until the next request or restart: it fails
// instead, and leaves nothing of the session behind, in the stored state or in the cache.
void failUnstoredLogin(const ErrorHandler& onError) {
    SDKUserDefaults().clearOnLogout();
    DBHelper::dropTables(false);
    DBHelper::createTables();
    sessionState().update([](SessionValues& v) { v.cachedSettings = nullptr; });
    failLogin(PalveroException("ERROR_LOGIN_NOT_STORED",
                               "The login could not be stored on this device. Please try again."),
              onError);
}

// The step that makes the login the session: the user id that marks it, the reset mark and the user
// in memory, which finishLogin writes as one step against the end of the session. False when the
// user id cannot be stored.
bool storeLogin(const std::shared_ptr<CurrentUser>& user) {
    if (!SDKUserDefaults().setSessionUser(user->uid().value_or(""))) return false;
    facadeState().update([](FacadeValues& v) { v.sessionResetLocally = false; });
    sessionState().setCachedLoggedInUser(user);
    return true;
}

// The cache row and the session keys are stored before these two run (finishLogin).
void completeLogin(const std::shared_ptr<CurrentUser>& user, const UserSuccess& onSuccess) {
    notifyLoginSuccess(user);
    onSuccess(user);
}

void enterThrottledMode(const UserSuccess& onSuccess, const std::shared_ptr<User>& user) {
    realtimeState().update([](RealtimeValues& v) { v.reconnectStartTime = platform::eventLoop()->now(); });
    // Polled batches are delivered only while the link counts as given up for polling.
    PalveroSocketController::shared()->setIsAccidentalDisconnect(true);
    MessagePolling::startMessagePolling();
    SDKUserDefaults().setBool(SDKUserDefaults::isRegisteredForXmpp, true);
    onSuccess(user);
    notifyConnection(ConnectionNotice::featureThrottled);
    realtimeState().update(
        [](RealtimeValues& v) { v.connectionStatus = PalveroTypes::ConnectionStatus::featureThrottled; });
}

void completeThrottledLogin(const std::shared_ptr<CurrentUser>& user, const UserSuccess& onSuccess) {
    notifyLoginSuccess(user);
    enterThrottledMode(onSuccess, user);
}

// Reads, stores and applies a settings document; the settings, or the error that keeps them out.
Result<std::shared_ptr<Settings>> applySettingsDocument(const Json& document) {
    SDKUserDefaults().setObject(SDKUserDefaults::settings_object, document);
    auto settings = Settings::parse(document);
    if (!settings.value) {
        if (!settings.error)
            settings.error = PalveroException("ERROR_JSON_EXCEPTION", "The settings could not be read.");
        return settings;
    }
    sessionState().update([&](SessionValues& v) { v.cachedSettings = settings.value; });
    SettingsRepo().saveSettings(settings.value);
    return settings;
}

void storeChatJidHost(const Settings& settings) {
    auto host = settings.jidHostOverride() ? settings.jidHostOverride() : settings.chatHost();
    SDKUserDefaults().setString(SDKUserDefaults::chatJIDHost, host);
}

// The tail of a login once the settings are known: cache row, session keys, socket, completion
// (realtime or polling), heartbeat. The row and the keys come first: a login that fails on them must
// not leave a realtime link or a heartbeat running for a user the caller was told is not logged in.
void finishLogin(const std::shared_ptr<CurrentUser>& user, const Settings& settings,
                 const std::string& authToken, const UserSuccess& onSuccess, const ErrorHandler& onError,
                 std::uint64_t login) {
    std::optional<PalveroException> failure;
    if (!storeWhileLoginRuns(login, onError, [&] {
            storeChatJidHost(settings);
            failure = storeUserRow(*user);
        }))
        return;
    if (failure) {
        loginGuard().release(login);
        failLogin(*failure, onError);
        return;
    }
    storeSessionSecrets(authToken, [user, onSuccess, onError, login](bool kept) {
        // A logout while the secrets were written removes them after them, in the secure store's order.
        if (endedLogin(login, onError)) return;
        bool stored = false;
        if (kept && !storeWhileLoginRuns(login, onError, [&] { stored = storeLogin(user); })) return;
        loginGuard().release(login);
        if (!stored) {
            failUnstoredLogin(onError);
            return;
        }
        PalveroSocketController::shared()->connect();
        if (pollingEnabled())
            completeThrottledLogin(user, onSuccess);
        else
            completeLogin(user, onSuccess);
        if (!analyticsPingDisabled()) startPingTimer();
    });
}

std::optional<PalveroException> replyError(const std::optional<PalveroException>& error) {
    if (error) return error;
    return PalveroException("ERROR_JSON_EXCEPTION", "The reply holds no data.");
}

}  // namespace

void failLogin(const PalveroException& error, const ErrorHandler& onError) {
    if (auto delegate = delegates().login.get()) delegate->onLoginFailed(error);
    onError(error);
}

void loginWithUID(const std::string& uid, const std::string& apiKey, UserSuccess onSuccess,
                  ErrorHandler onError) {
    DBHelper::createTables();
    if (uid.empty()) {
        onError(PalveroException("ERROR_BLANK_UID", "UID cannot be blank.Please provide a valid UID"));
        return;
    }
    if (apiKey.empty()) {
        onError(PalveroException("ERROR_API_KEY_NOT_FOUND",
                                 "ApiKey cannot be null or empty. Please provide a valid Api Key"));
        return;
    }
    if (hasBlank(uid)) {
        onError(PalveroException("ERROR_UID_WITH_SPACE",
                                 "UID cannot contain spaces. Please provide a valid UID"));
        return;
    }
    if (hasBlank(apiKey)) {
        onError(PalveroException("ERROR_API_WITH_SPACE",
                                 "ApiKey cannot contain spaces. Please provide a valid ApiKey!"));
        return;
    }

    SDKUserDefaults defaults;
    auto storedUid = defaults.getUID();
    if (!storedUid) {
        requestAuthToken(uid, apiKey, std::move(onSuccess), std::move(onError));
        return;
    }
    if (*storedUid == uid) {
        if (auto token = defaults.getAuthToken()) {
            loginWithAuthToken(*token, std::move(onSuccess), std::move(onError));
            return;
        }
        // A stored uid without its token cannot be resumed: ask for a new token.
        requestAuthToken(uid, apiKey, std::move(onSuccess), std::move(onError));
        return;
    }
    logout([uid, apiKey, onSuccess = std::move(onSuccess), onError = std::move(onError)](const std::string&) {
        requestAuthToken(uid, apiKey, onSuccess, onError);
    });
}

void processAuthTokenResponse(const std::optional<std::string>& data,
                              const std::optional<PalveroException>& error, UserSuccess onSuccess,
                              ErrorHandler onError, std::uint64_t login) {
    if (endedLogin(login, onError)) return;
    const auto fail = [&](const PalveroException& e) {
        loginGuard().release(login);
        onError(e);
    };
    if (!data) {
        fail(*replyError(error));
        return;
    }
    std::string failure;
    auto parsed = parseJsonText(*data, &failure);
    if (!parsed) {
        fail(exceptionFromError(failure));
        return;
    }
    auto record = readAuthTokenReply(*parsed);
    if (record.error) {
        fail(*record.error);
        return;
    }
    std::optional<std::string> token;
    if (record.value) token = record.value->data.authToken;
    if (!token) {
        fail(PalveroException("ERROR_JSON_EXCEPTION", "The auth-token reply holds no auth token."));
        return;
    }
    // The login goes on by token. As a rule no token is stored (this login found none, or logged the
    // other user out first), and it keeps the guard for its "/me" login; the other paths go through
    // the whole login by token, which checks the token and compares it with the stored one.
    if (!token->empty() && !hasBlank(*token) && !SDKUserDefaults().getAuthToken()) {
        DBHelper::createTables();
        sendLoginRequest(*token, std::move(onSuccess), std::move(onError), login);
        return;
    }
    loginGuard().release(login);
    loginWithAuthToken(*token, std::move(onSuccess), std::move(onError));
}

void loginWithAuthToken(const std::string& authToken, UserSuccess onSuccess, ErrorHandler onError) {
    DBHelper::createTables();
    if (authToken.empty()) {
        onError(PalveroException("ERROR_BLANK_AUTHTOKEN",
                                 "Auth token cannot be empty. Please provide a valid auth token"));
        return;
    }
    if (hasBlank(authToken)) {
        onError(PalveroException("ERROR_AUTHTOKEN_WITH_SPACE",
                                 "Auth token cannot contain spaces. Please provide a valid AuthToken"));
        return;
    }
    auto storedToken = SDKUserDefaults().getAuthToken();
    if (!storedToken) {
        requestLogin(authToken, std::move(onSuccess), std::move(onError));
        return;
    }
    if (*storedToken == authToken) {
        if (auto user = loggedInUser()) {
            notifyLoginSuccess(user);
            onSuccess(user);
            return;
        }
        requestLogin(authToken, std::move(onSuccess), std::move(onError));
        return;
    }
    logout([authToken, onSuccess = std::move(onSuccess), onError = std::move(onError)](const std::string&) {
        requestLogin(authToken, onSuccess, onError);
    });
}

void processLoginResponse(const std::optional<std::string>& data,
                          const std::optional<PalveroException>& error, ErrorHandler onError,
                          const std::string& authToken, UserSuccess onSuccess, std::uint64_t login) {
    if (endedLogin(login, onError)) return;
    // The guard holds until the login has ended, through the settings fetch and the secrets' writes.
    const auto fail = [&](const PalveroException& e) {
        loginGuard().release(login);
        failLogin(e, onError);
    };
    if (!data) {
        fail(*replyError(error));
        return;
    }
    // What the reply stores: the user and settings documents, the realtime token, the settings.
    std::optional<PalveroException> failure;
    std::shared_ptr<CurrentUser> loggedIn;
    std::shared_ptr<Settings> settings;  // none: the reply holds none, they are fetched
    const bool current = storeWhileLoginRuns(login, onError, [&] {
        auto reply = parseResponseData(*data);
        if (!reply.value || !reply.value->is_object()) {
            failure = reply.error.value_or(
                PalveroException("ERROR_JSON_EXCEPTION", "The provided JSON is not valid."));
            return;
        }
        const Json& object = *reply.value;
        SDKUserDefaults().setObject(SDKUserDefaults::user_object, object);
        auto user = detail::readLoggedInUser(object);
        if (!user.value) {
            failure =
                user.error.value_or(PalveroException("ERROR_JSON_EXCEPTION", "The user could not be read."));
            return;
        }
        loggedIn = user.value;
        auto settingsEntry = object.find("settings");
        if (settingsEntry == object.end() || !settingsEntry->is_object()) return;
        auto applied = applySettingsDocument(*settingsEntry);
        if (!applied.value) {
            failure = applied.error;
            return;
        }
        settings = applied.value;
    });
    if (!current) return;
    if (failure) {
        fail(*failure);
        return;
    }
    if (settings) {
        finishLogin(loggedIn, *settings, authToken, onSuccess, onError, login);
        return;
    }

    // No settings in the reply: fetch them, then finish the login as if they had come with it.
    sendSettingsRequest(
        authToken,
        [onError, login](const PalveroException& failure) {
            if (endedLogin(login, onError)) return;
            loginGuard().release(login);
            failLogin(failure, onError);
        },
        [loggedIn, authToken, onSuccess, onError, login](const std::shared_ptr<Settings>& settings) {
            finishLogin(loggedIn, *settings, authToken, onSuccess, onError, login);
        },
        login);
}

void processSettingsResponse(const std::optional<std::string>& data,
                             const std::optional<PalveroException>& error, ErrorHandler onError,
                             SettingsSuccess onSuccess, std::uint64_t login) {
    if (endedLogin(login, onError)) return;
    if (!data) {
        onError(*replyError(error));
        return;
    }
    Result<std::shared_ptr<Settings>> settings;
    if (!storeWhileLoginRuns(login, onError, [&] {
            auto reply = parseResponseData(*data);
            if (!reply.value || !reply.value->is_object()) {
                settings.error = reply.error.value_or(
                    PalveroException("ERROR_JSON_EXCEPTION", "The provided JSON is not valid."));
                return;
            }
            settings = applySettingsDocument(*reply.value);
        }))
        return;
    if (!settings.value) {
        onError(*settings.error);
        return;
    }
    onSuccess(settings.value);
}

void logout(std::function<void(const std::string&)> onSuccess) {
    SDKUserDefaults stored;
    // A keyring that cannot answer must not keep a session alive: its user id ends it all the same.
    bool unanswered = false;
    auto token = stored.getAuthToken(unanswered);
    const bool keepCurrentUserTable =
        facadeState().read([](const FacadeValues& v) { return v.sessionResetLocally; });
    if (!token && !(unanswered && stored.getUID())) {
        // No session is stored. A login under way ends here, and what it stored so far goes with it:
        // its later replies find it ended and store nothing, and the guard is free for the next one.
        if (loginGuard().isSet())
            tearDownSession({.keepCurrentUserTable = keepCurrentUserTable,
                             .keepSocketClosed = true,
                             .tellLoginDelegate = false});
        // Reported also when nothing ended, so that a login waiting for this logout goes on.
        onSuccess(std::string(kLoggedOut));
        return;
    }
    tearDownSession({
        .keepCurrentUserTable = keepCurrentUserTable,
        .keepSocketClosed = true,
        // A login stopped between its token and its user id was never reported to the delegate.
        .tellLoginDelegate = stored.getUID().has_value(),
    });
    onSuccess(std::string(kLoggedOut));
    if (token) sendLogoutRequest(*token);
}

}  // namespace palvero::detail
