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

void requestAuthToken(const std::string& uid, const std::string& apiKey, UserSuccess onSuccess,
                      ErrorHandler onError) {
    if (!loginGuard().tryAcquire()) {
        debugLog("A login is running already; this one is not sent");
        onError(loginInProgress());
        return;
    }
    sendAuthTokenRequest(trimmed(uid), apiKey, std::move(onSuccess), std::move(onError));
}

// The guard check and the "/me" login.
void requestLogin(const std::string& authToken, UserSuccess onSuccess, ErrorHandler onError) {
    if (!loginGuard().tryAcquire()) {
        debugLog("A login is running already; this one is not sent");
        onError(loginInProgress());
        return;
    }
    sendLoginRequest(authToken, std::move(onSuccess), std::move(onError));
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

// Stores the auth token, then the user id that marks the session a restart resumes. The id is
// written only once every secret of the session is kept (the token, and the realtime token and the
// two documents written while the reply was read): a process that stops before leaves no user id
// without its secrets. `then` learns whether the session is stored.
void storeSessionKeys(const CurrentUser& user, const std::string& authToken,
                      const std::function<void(bool)>& then) {
    SDKUserDefaults defaults;
    if (!defaults.setString(SDKUserDefaults::KEY_TOKEN, authToken)) {
        then(false);
        return;
    }
    defaults.afterSessionSecretsKept([uid = user.uid().value_or(""), then](bool kept) {
        then(kept && SDKUserDefaults().setSessionUser(uid));
    });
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

// The reset mark, the user in memory, the login delegate (the session keys are stored already).
void storeLogin(const std::shared_ptr<CurrentUser>& user) {
    facadeState().update([](FacadeValues& v) { v.sessionResetLocally = false; });
    sessionState().setCachedLoggedInUser(user);
    notifyLoginSuccess(user);
}

// The cache row is written before these two run (finishLogin).
void completeLogin(const std::shared_ptr<CurrentUser>& user, const UserSuccess& onSuccess) {
    storeLogin(user);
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
    storeLogin(user);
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
                 const std::string& authToken, const UserSuccess& onSuccess, const ErrorHandler& onError) {
    storeChatJidHost(settings);
    if (auto failure = storeUserRow(*user)) {
        failLogin(*failure, onError);
        return;
    }
    storeSessionKeys(*user, authToken, [user, onSuccess, onError](bool stored) {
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
                              ErrorHandler onError) {
    loginGuard().release();
    if (!data) {
        onError(*replyError(error));
        return;
    }
    std::string failure;
    auto parsed = parseJsonText(*data, &failure);
    if (!parsed) {
        onError(exceptionFromError(failure));
        return;
    }
    auto record = readAuthTokenReply(*parsed);
    if (record.error) {
        onError(*record.error);
        return;
    }
    std::optional<std::string> token;
    if (record.value) token = record.value->data.authToken;
    if (!token) {
        onError(PalveroException("ERROR_JSON_EXCEPTION", "The auth-token reply holds no auth token."));
        return;
    }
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
                          const std::string& authToken, UserSuccess onSuccess) {
    loginGuard().release();
    if (!data) {
        failLogin(*replyError(error), onError);
        return;
    }
    auto reply = parseResponseData(*data);
    if (!reply.value || !reply.value->is_object()) {
        failLogin(
            reply.error.value_or(PalveroException("ERROR_JSON_EXCEPTION", "The provided JSON is not valid.")),
            onError);
        return;
    }
    const Json& object = *reply.value;
    SDKUserDefaults().setObject(SDKUserDefaults::user_object, object);
    auto user = detail::readLoggedInUser(object);
    if (!user.value) {
        failLogin(
            user.error.value_or(PalveroException("ERROR_JSON_EXCEPTION", "The user could not be read.")),
            onError);
        return;
    }
    auto loggedIn = user.value;

    auto settingsEntry = object.find("settings");
    if (settingsEntry != object.end() && settingsEntry->is_object()) {
        auto settings = applySettingsDocument(*settingsEntry);
        if (!settings.value) {
            failLogin(*settings.error, onError);
            return;
        }
        finishLogin(loggedIn, *settings.value, authToken, onSuccess, onError);
        return;
    }

    // No settings in the reply: fetch them, then finish the login as if they had come with it.
    sendSettingsRequest(
        authToken, [onError](const PalveroException& failure) { failLogin(failure, onError); },
        [loggedIn, authToken, onSuccess, onError](const std::shared_ptr<Settings>& settings) {
            finishLogin(loggedIn, *settings, authToken, onSuccess, onError);
        });
}

void processSettingsResponse(const std::optional<std::string>& data,
                             const std::optional<PalveroException>& error, ErrorHandler onError,
                             SettingsSuccess onSuccess) {
    if (!data) {
        onError(*replyError(error));
        return;
    }
    auto reply = parseResponseData(*data);
    if (!reply.value || !reply.value->is_object()) {
        onError(reply.error.value_or(
            PalveroException("ERROR_JSON_EXCEPTION", "The provided JSON is not valid.")));
        return;
    }
    auto settings = applySettingsDocument(*reply.value);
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
    if (!token && !(unanswered && stored.getUID())) {
        // Nothing is logged in; report it so that a login waiting for this logout goes on.
        onSuccess(std::string(kLoggedOut));
        return;
    }
    tearDownSession({
        .keepCurrentUserTable =
            facadeState().read([](const FacadeValues& v) { return v.sessionResetLocally; }),
        .keepSocketClosed = true,
    });
    onSuccess(std::string(kLoggedOut));
    if (token) sendLogoutRequest(*token);
}

}  // namespace palvero::detail
