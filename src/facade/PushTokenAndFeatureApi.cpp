// The facade's push-token registration and its feature-flag question over the service's settings.
#include "config/ServiceValues.hpp"
#include "config/SettingsRecords.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/Palvero.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero {

namespace {

using detail::orNoop;

// One text for both registrations, although their codes differ: ERROR_INVALID_FCM_TOKEN_MESSAGE
// without settings, ERROR_INVALID_FCM_TOKEN with them.
constexpr const char* kFcmTokenMessage =
    "The FCM token provided cannot be null or empty. Please provide a valid FCM token";

// The settings as the compact JSON text the service reads, or why they cannot be written. The code of
// this failure is the one callers have always matched on; the description names what failed.
Result<std::optional<std::string>> settingsText(const Json& settings) {
    using R = Result<std::optional<std::string>>;
    const auto failure = [](const std::string& why) {
        return R::failure("ERROR_INVALID_FCM_TOKEN_MESSAGE",
                          "The notification settings cannot be written as JSON text: " + why);
    };
    // Has to run before dump, which recurses once per level: settings nested deeply enough would
    // exhaust the stack, and the catch below cannot handle that.
    if (!detail::jsonDepthWithin(settings, detail::kMaxJsonDepth))
        return failure("they nest deeper than " + std::to_string(detail::kMaxJsonDepth) + " levels");
    // Writing can still fail at an allowed depth, for example on a string that is not valid UTF-8;
    // the exception's text then becomes part of the error.
    try {
        return R::success(settings.dump());
    } catch (const Json::exception& e) {
        return failure(e.what());
    }
}

}  // namespace

// The enum's raw value is used as an index into kKeys, so the order of that table has to follow
// the enum.
std::string_view featureKey(PalveroFeatureType feature) noexcept {
    const auto raw = rawValue(feature);
    // The negative test comes before the cast to size_t, which would turn -1 into a huge index. A
    // value equal to the table's size is already out of range and gives an empty view.
    if (raw < 0 || raw >= static_cast<std::int64_t>(detail::FeatureRestriction::kKeys.size())) return {};
    return detail::FeatureRestriction::kKeys[static_cast<std::size_t>(raw)];
}

void Palvero::registerTokenForPushNotification(const std::string& token, const TextCallback& onSuccess,
                                               const ErrorCallback& onError) {
    // Trimmed before the test, so a token of blanks alone counts as empty and is refused.
    const std::string fcmToken = detail::trimmed(token);
    if (fcmToken.empty()) {
        if (onError) onError(PalveroException("ERROR_INVALID_FCM_TOKEN_MESSAGE", kFcmTokenMessage));
        return;
    }
    detail::ApiConnection::registerPushTokenWithoutSettings(fcmToken, "", orNoop(onSuccess), orNoop(onError));
}

void Palvero::registerTokenForPushNotification(const std::string& token, const Json& settings,
                                               const TextCallback& onSuccess, const ErrorCallback& onError) {
    detail::debugLog("registerTokenForPushNotification with settings called");
    const ErrorCallback fail = orNoop(onError);
    if (token.empty()) {
        fail(PalveroException("ERROR_INVALID_FCM_TOKEN", kFcmTokenMessage));
        return;
    }
    // An array or a plain value is refused like the empty object {}: the settings need at least
    // one member.
    if (!settings.is_object() || settings.empty()) {
        fail(PalveroException(
            "ERROR_INVALID_NOTIFICATION_SETTINGS",
            "The notification settings provided cannot be null or empty. Please provide a valid settings"));
        return;
    }
    // The second emptiness test catches a token made only of blanks. As it follows the settings
    // check, such a token with unusable settings reports the settings error.
    const std::string fcmToken = detail::trimmed(token);
    if (fcmToken.empty()) {
        fail(PalveroException("ERROR_INVALID_FCM_TOKEN", kFcmTokenMessage));
        return;
    }
    auto text = settingsText(settings);
    // A failed result carries its error, which is what allows the dereference without a test.
    if (!text.value) {
        fail(*text.error);
        return;
    }
    detail::ApiConnection::registerPushTokenWithSettings(fcmToken, *text.value, orNoop(onSuccess), fail);
}

void Palvero::isFeatureEnabled(const std::string& feature, const BoolCallback& onSuccess,
                               const ErrorCallback& onError) {
    if (feature.empty()) {
        if (onError)
            onError(PalveroException(
                "ERROR_INVALID_FEATURE",
                "The provided feature cannot be null or empty. Please provide a valid feature."));
        return;
    }
    // A flag that the service sent as something other than a boolean is no answer: it counts as missing.
    auto flag = detail::facadeState().read([&](const detail::FacadeValues& v) -> std::optional<bool> {
        // Only an optional bool leaves this read, so nothing refers to the shared flags
        // afterwards, and the callbacks run once the read has returned.
        if (!v.featureFlags || !v.featureFlags->is_object()) return std::nullopt;
        auto it = v.featureFlags->find(feature);
        if (it == v.featureFlags->end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    });
    // Tests whether an answer exists, not what it is: a flag stored as false still goes to
    // onSuccess, with false.
    if (flag) {
        if (onSuccess) onSuccess(*flag);
        return;
    }
    if (onError)
        onError(PalveroException("ERROR_FEATURE_NOT_FOUND", "The provided feature could not be found."));
}

}  // namespace palvero
