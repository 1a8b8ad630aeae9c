// The heartbeat: one report to the metrics host a minute while a user is logged in, and the two
// answers that make the library refresh its login.
#include "cache/CurrentUserRepo.hpp"
#include "cache/DBError.hpp"
#include "cache/DBManager.hpp"
#include "cache/SettingsRepo.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/LoggedInUser.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "config/Settings.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/model/CurrentUser.hpp"
#include "platform/EventLoop.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::detail {

namespace {

constexpr std::int64_t kPingIntervalMs = 60'000;
// A reset for stale settings comes at most once a heartbeat period, and at most this many times
// until the service accepts a heartbeat again.
constexpr std::int64_t kStaleResetPauseMs = kPingIntervalMs;
constexpr int kMaxStaleResets = 3;

// Whether a heartbeat answer that calls the settings stale may reset the session now; counts it.
bool mayResetForStaleSettings() {
    const std::int64_t now = platform::eventLoop()->now();
    const bool allowed = sessionState().update([now](SessionValues& v) {
        if (v.staleSettingsResets >= kMaxStaleResets) return false;
        if (v.lastStaleSettingsResetAt && now - *v.lastStaleSettingsResetAt < kStaleResetPauseMs) return false;
        ++v.staleSettingsResets;
        v.lastStaleSettingsResetAt = now;
        return true;
    });
    if (!allowed) debugLog("the settings are still called stale; the session is not reset again yet");
    return allowed;
}

void resetForStaleSettings() {
    if (mayResetForStaleSettings()) resetSessionAndRelogin();
}

void sendPing() {
    SDKUserDefaults defaults;
    auto uid = defaults.getUID();
    if (!sessionState().cachedLoggedInUser() && !CurrentUserRepo().getCurrentUser() && !uid) return;
    auto [hash, hashTime] = facadeState().read([](const FacadeValues& v) {
        return std::pair{v.settingsHash, v.settingsHashReceivedAt};
    });
    ApiConnection::ping(uid.value_or(""), hash, hashTime, defaults.getJWT().value_or(""));
}

void queuePing() {
    platform::eventLoop()->post(sendPing);
}

}  // namespace

void startPingTimer() {
    // Testing and scheduling under one lock: two starts at once cannot leave two timers running.
    bool started = sessionState().update([](SessionValues& v) {
        if (v.pingTimer && v.pingTimer->isValid()) return false;
        v.pingTimer = platform::eventLoop()->scheduleTimer(kPingIntervalMs, true,
                                                           [](platform::Timer&) { queuePing(); });
        return true;
    });
    if (started) queuePing();
}

void stopPingTimer() {
    auto timer = sessionState().update([](SessionValues& v) { return std::exchange(v.pingTimer, nullptr); });
    if (timer && timer->isValid()) timer->invalidate();
}

void onPingResponse(const std::optional<std::string>& data, const std::optional<PalveroException>& error) {
    if (data) {
        sessionState().update([](SessionValues& v) { v.staleSettingsResets = 0; });
        return;
    }
    if (!error) return;
    if (error->errorCode() == "ERR_SETTINGS_HASH_OUTDATED") {
        resetForStaleSettings();
    } else if (error->errorCode() == "ERR_NO_AUTH") {
        if (auto token = SDKUserDefaults().getAuthToken()) {
            auto hash = facadeState().read([](const FacadeValues& v) { return v.settingsHash; });
            ApiConnection::getMe(*token, HTTPMethod::get, hash);
        }
    }
}

void processMeResponse(const std::optional<std::string>& data, const std::optional<PalveroException>&,
                       const std::string& settingsHash, const std::string& authToken) {
    if (!data) return;
    // The refresh belongs to the session that sent it: after a logout (or another login) its user and
    // settings would be stored for a session that is gone.
    if (SDKUserDefaults().getAuthToken() != authToken) {
        debugLog("dropped a refresh of an ended session");
        return;
    }
    auto reply = parseResponseData(*data);
    if (!reply.value || !reply.value->is_object()) return;
    const Json& object = *reply.value;
    SDKUserDefaults().setObject(SDKUserDefaults::user_object, object);
    auto user = detail::readLoggedInUser(object);
    if (!user.value) {
        if (auto delegate = delegates().login.get()) delegate->onLoginFailed(user.error);
        return;
    }
    try {
        if (DBManager::shared().session().openDatabase()) CurrentUserRepo().insertCurrentUser(*user.value);
    } catch (const DBError& e) {
        debugLog("The cache could not be opened while refreshing the user:", e.debugText());
        return;
    }
    auto entry = object.find("settings");
    if (entry == object.end() || !entry->is_object()) return;
    SDKUserDefaults().setObject(SDKUserDefaults::settings_object, *entry);
    auto settings = Settings::parse(*entry);
    if (!settings.value) return;
    sessionState().update([&](SessionValues& v) { v.cachedSettings = settings.value; });
    SettingsRepo().saveSettings(settings.value);
    if (facadeState().read([](const FacadeValues& v) { return v.settingsHash; }) != settingsHash)
        resetForStaleSettings();
}

}  // namespace palvero::detail
