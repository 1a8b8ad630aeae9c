// Start-up: version check, argument checks, legacy keys, hosts and resource id, and the restore of a
// stored login; the start-up queries.
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "cache/CurrentUserRepo.hpp"
#include "cache/DBError.hpp"
#include "cache/DBHelper.hpp"
#include "cache/DBManager.hpp"
#include "cache/SettingsRepo.hpp"
#include "calls/ActiveCall.hpp"
#include "config/Hosts.hpp"
#include "config/LoggedInUser.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "config/Settings.hpp"
#include "facade/LoginRequests.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/model/CurrentUser.hpp"
#include "platform/EventLoop.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/RuntimeShutdown.hpp"
#include "platform/SecureStore.hpp"
#include "realtime/ConnectionNotices.hpp"
#include "realtime/MessagePolling.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"
#include "realtime/ReconnectPolicy.hpp"

namespace palvero::detail {

namespace {

bool isHostLabelText(std::string_view text) {
    for (const char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

namespace {

std::int64_t nowMillis() {
    return platform::eventLoop()->now();
}

// The major version the stored app version is compared with: the first character of the library
// version as a number, or none when it is not a digit.
std::optional<std::int64_t> libraryMajorVersion() {
    const char first = build::kLibraryVersion[0];
    if (std::isdigit(static_cast<unsigned char>(first)) == 0) return std::nullopt;
    return first - '0';
}

// True when the stored app version is missing or older than the library's major version: the login
// state is then reset and logged in again.
bool versionCheckAsksForReset() {
    auto major = libraryMajorVersion();
    if (!major) return false;
    auto stored = SDKUserDefaults().getAppVersion();
    return !stored || *stored < *major;
}

void runUpgradeReset() {
    auto controller = PalveroSocketController::shared();
    controller->setShouldDisconnect(false);
    resetSessionAndRelogin();
    // The suppression is meant for the reset's own disconnect only. When the reset returned early
    // (no stored token: a fresh install) that disconnect never ran, and a flag left cleared would
    // make the next logout keep the socket open.
    controller->setShouldDisconnect(true);
}

std::shared_ptr<Settings> restoredSettings() {
    if (auto held = sessionState().read([](const SessionValues& v) { return v.cachedSettings; })) return held;
    bool open = false;
    try {
        open = DBManager::shared().session().openDatabase();
    } catch (const DBError& error) {
        debugLog("Start-up could not open the cache:", error.debugText());
        return nullptr;
    }
    if (!open) return nullptr;
    auto settings = SettingsRepo().getSettings();
    if (settings) sessionState().update([&](SessionValues& v) { v.cachedSettings = settings; });
    return settings;
}

// A stored login whose user row is missing is rebuilt from the two stored documents.
// Answers false when a document cannot be read (the caller then logs in again with the token).
bool restoreFromDocuments(const Json& userObject, const Json& settingsObject) {
    DBHelper::createTables();
    auto user = detail::readLoggedInUser(userObject);
    if (!user.value) {
        debugLog("The stored user document cannot be read:",
                 user.error ? user.error->errorDescription() : "");
        return false;
    }
    bool open = false;
    try {
        open = DBManager::shared().session().openDatabase();
    } catch (const DBError& error) {
        debugLog("Start-up could not open the cache:", error.debugText());
    }
    if (open) CurrentUserRepo().insertCurrentUser(*user.value);

    auto settings = Settings::parse(settingsObject);
    if (!settings.value) {
        debugLog("The stored settings document cannot be read:",
                 settings.error ? settings.error->errorDescription() : "");
        return false;
    }
    sessionState().update([&](SessionValues& v) { v.cachedSettings = settings.value; });
    SettingsRepo().saveSettings(settings.value);

    auto controller = PalveroSocketController::shared();
    if (!facadeState().read([](const FacadeValues& v) { return v.pollingEnabled; })) {
        if (!controller->isConnected()) controller->connect();
    } else {
        realtimeState().update([](RealtimeValues& v) { v.reconnectStartTime = nowMillis(); });
        controller->setIsAccidentalDisconnect(true);
        MessagePolling::startMessagePolling();
        notifyConnection(ConnectionNotice::featureThrottled);
    }
    return true;
}

bool analyticsPingDisabled() {
    return facadeState().read([](const FacadeValues& v) { return v.analyticsPingDisabled; });
}

}  // namespace

void startUp(const std::string& appId, const std::function<void(bool)>& onSuccess,
             const ErrorHandler& onError) {
    // A host app that exits without Palvero::shutdown() gets the same stop, before the state that
    // the start-up and the session use is destroyed.
    platform::shutdownRuntimeAtExit();
    // Registered after the runtime's stop, so it runs first: the loop still takes the worker's last
    // outcomes.
    static std::once_flag secureStoreAtExit;
    std::call_once(secureStoreAtExit, [] { std::atexit([] { stopSecureStore(); }); });
    // What a logout or a stopped process left half done is settled before anything reads the login.
    auto standard = platform::standardKeyValueSuite();
    SDKUserDefaults().settleStoredSession(standard && standard->contains(SDKUserDefaults::KEY_UID));
    // The reset of an upgrade logs in again, and that request needs the hosts: it runs once they are
    // built. The mark comes first, also for a start-up that then fails its checks; such a start-up
    // keeps the stored login for the next one.
    const bool upgradeReset = versionCheckAsksForReset() && SDKUserDefaults().getAuthToken().has_value();
    if (upgradeReset) facadeState().update([](FacadeValues& v) { v.sessionResetLocally = true; });

    if (appId.empty()) {
        onError(PalveroException("ERROR_EMPTY_APPID", "AppID cannot be empty. Please specify a valid appID"));
        return;
    }
    if (facadeState().read([](const FacadeValues& v) { return v.region.empty(); })) {
        onError(PalveroException("ERROR_REGION_MISSING",
                                 "Region not specified. Please specify the region in the AppSettingsBuilder "
                                 "class using the `setRegion()` method"));
        return;
    }
    // Both become part of the REST host names: anything but a host label's characters could move the
    // requests, and the auth token with them, to another host.
    if (!isHostLabelText(trimmed(appId))) {
        onError(
            PalveroException("ERROR_INVALID_APPID",
                             "AppID may hold only letters, digits and \"-\". Please specify a valid appID"));
        return;
    }
    if (!isHostLabelText(trimmed(facadeState().read([](const FacadeValues& v) { return v.region; })))) {
        onError(PalveroException(
            "ERROR_INVALID_REGION",
            "Region may hold only letters, digits and \"-\". Please specify a valid region"));
        return;
    }

    if (standard) {
        if (standard->contains(SDKUserDefaults::KEY_UID)) {
            debugLog("The Value of the Check of isKeyPresent is", *standard->value(SDKUserDefaults::KEY_UID));
            SDKUserDefaults().moveLegacyKeys(*standard);
        }
    }

    const std::string id = trimmed(appId);
    const std::string region = facadeState().update([](FacadeValues& v) {
        v.region = trimmed(v.region);
        return v.region;
    });
    SDKUserDefaults().setString(SDKUserDefaults::KEY_APPID, id);
    sessionState().update([](SessionValues& v) { v.isInitialised = true; });
    realtimeState().update([](RealtimeValues& v) { v.initTimeMillis = nowMillis(); });
    setUpHosts(id, region);
    if (upgradeReset) runUpgradeReset();
    ensureResourceId();

    SDKUserDefaults defaults;
    if (!defaults.getUID()) {
        onSuccess(true);
        return;
    }

    std::shared_ptr<User> user = sessionState().cachedLoggedInUser();
    if (!user) user = CurrentUserRepo().getCurrentUser();
    sessionState().setCachedLoggedInUser(user);

    if (user) {
        ReconnectPolicy::connectOrPoll(restoredSettings());
        if (!analyticsPingDisabled()) startPingTimer();
        onSuccess(true);
        return;
    }

    auto userObject = defaults.getUserObject();
    auto settingsObject = defaults.getSettingsObject();
    auto authToken = defaults.getAuthToken();
    if (userObject && settingsObject && authToken && restoreFromDocuments(*userObject, *settingsObject)) {
        if (!analyticsPingDisabled()) startPingTimer();
        onSuccess(true);
        return;
    }
    // A missing or unreadable document: log in again with the stored token in the background.
    if (authToken) resetSessionAndRelogin();
    onSuccess(true);
}

void startUpWithoutSettings(const std::string& appId, const std::function<void(bool)>& onSuccess,
                            const ErrorHandler& onError) {
    if (appId.empty()) {
        onError(PalveroException("ERROR_EMPTY_APPID", "AppID cannot be empty. Please specify a valid appID"));
        return;
    }
    SDKUserDefaults().setString(SDKUserDefaults::KEY_APPID, appId);
    sessionState().update([](SessionValues& v) { v.isInitialised = true; });
    if (SDKUserDefaults().getUID()) {
        auto controller = PalveroSocketController::shared();
        if (!controller->isConnected()) controller->connect();
    }
    onSuccess(true);
}

std::shared_ptr<User> loggedInUser() {
    if (auto user = sessionState().cachedLoggedInUser()) return user;
    return CurrentUserRepo().getCurrentUser();
}

void stopSecureStore() {
    const auto unkept = platform::stopSecureStore();
    if (unkept.empty()) return;
    std::string keys;
    for (const auto& key : unkept) keys += (keys.empty() ? "" : ", ") + key;
    // The stored login stays consistent: a user id is written only after its secrets, and a logout's
    // removals that did not finish are taken up at the next start.
    debugLog("The secure store stopped without keeping: " + keys);
}

void stopSession() {
    auto controller = PalveroSocketController::shared();
    controller->setShouldLogout(true);
    SDKUserDefaults().setBool(SDKUserDefaults::isRegisteredForXmpp, false);
    controller->disconnect();
    stopPingTimer();
    ReconnectPolicy::stopTimers();
    // The keep-alive stops with the session too, also when the close has not been reported yet.
    auto keepAlive = realtimeState().update([](RealtimeValues& v) {
        v.lastPongTime = 0;
        v.latestMessageId = 0;
        return std::exchange(v.pingTimer, nullptr);
    });
    if (keepAlive) keepAlive->invalidate();
    // The session's call ends with it.
    endCallSession();
}

}  // namespace palvero::detail
