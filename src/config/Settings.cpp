// Applying a settings document, in the order the service's clients have always applied it.
#include "config/Settings.hpp"

#include "config/Hosts.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "model/RecordReader.hpp"

namespace palvero::detail {
namespace {

using Keys = SDKUserDefaults;

void debugAppVersion(const std::optional<std::int64_t>& appVersion) {
    if (appVersion)
        debugLog("appVersion", *appVersion);
    else
        debugLog("appVersion", "nil");
}

}  // namespace

Result<std::shared_ptr<Settings>> Settings::parse(const std::optional<Json>& json) {
    return parse(json ? &*json : nullptr);
}

Result<std::shared_ptr<Settings>> Settings::parse(const Json* json) {
    using R = Result<std::shared_ptr<Settings>>;
    if (!json) return R{};

    // The text is made first: a document that cannot be written as JSON (text that is not UTF-8) is
    // refused before anything is applied, and the same text is the settings' raw data.
    std::string rawText;
    try {
        rawText = json->dump();
    } catch (const Json::exception& e) {
        return R::failure(exceptionFromError(e));
    }
    std::string failure;
    auto record = RecordReader::read<DevelopmentSettingsCodable>(*json, &failure);
    if (!record) return R::failure(exceptionFromError(failure));
    const auto& doc = *record;

    auto settings = std::make_shared<Settings>();
    settings->chatHost_ = doc.chatHost;
    settings->chatPort_ = doc.chatWsPort;
    settings->webRTCHost_ = doc.webrtcHost;
    settings->callService_ = doc.callService;
    settings->extensions_ = doc.extensions;
    settings->mode_ = doc.mode;
    settings->chatHostOverride_ = doc.chatHostOverride;
    settings->chatHostAppSpecific_ = doc.chatHostAppSpecific;
    settings->jidHostOverride_ = doc.jidHostOverride;
    settings->pollingInterval_ = doc.polling_interval;

    SDKUserDefaults stored;
    facadeState().update([&](FacadeValues& v) {
        v.extensionList = doc.extensions;
        v.settingsHash = doc.settingsHash.value_or("");
        v.pollingEnabled = doc.polling_enabled.value_or(false);
        v.analyticsPingDisabled = doc.analyticsPingDisabled.value_or(false);
        v.denyFallBackToPolling = doc.denyFallBackToPolling.value_or(false);
        v.settingsHashReceivedAt = doc.settingsHashReceivedAt.value_or(0);
    });
    stored.setString(Keys::KEY_RTC_REGION, doc.rtcRegion);
    stored.setInt(Keys::KEY_POLLING_TIME, doc.polling_interval.value_or(5000));
    stored.setString(Keys::webrtc_host, doc.webrtcHost);
    stored.setString(Keys::KEY_MODE, doc.mode);

    settings->rawData_ = std::move(rawText);

    // Only an object under "parameters" replaces the flags; the record has checked every known flag.
    if (auto it = json->find("parameters"); it != json->end() && it->is_object()) {
        Json flags = *it;
        facadeState().update([&](FacadeValues& v) { v.featureFlags = std::move(flags); });
    }
    facadeState().update([&](FacadeValues& v) {
        if (doc.apiHost) v.apiHost = *doc.apiHost;
        if (doc.tarveskHost)
            v.apiClientHost = *doc.tarveskHost;
        else if (doc.clientAPIHost)
            v.apiClientHost = *doc.clientAPIHost;
        if (doc.chatHost) v.pubsubHost = "pubsub." + *doc.chatHost;
    });
    if (doc.chatHost) stored.setString(Keys::chat_host, doc.chatHost);
    if (doc.chatHostOverride) stored.setString(Keys::chat_host_override, doc.chatHostOverride);
    if (doc.chatHostAppSpecific) stored.setString(Keys::chat_host_app_specific, doc.chatHostAppSpecific);
    // The stored realtime port is the plain WebSocket port of the document, under the secure port's key.
    if (doc.chatWsPort) stored.setString(Keys::chat_wss_port, doc.chatWsPort);
    if (doc.analyticsHost) {
        if (doc.analyticsVersion) {
            // Always over HTTPS, whatever "ANALYTICS_USE_SSL" says: the heartbeat carries the realtime
            // token. The flag itself is still stored as the document gives it.
            stored.setString(Keys::ping_host, "https://" + *doc.analyticsHost + "/" + *doc.analyticsVersion);
            std::string metrics = metricsUrlOverHttps(SDKUserDefaults().getPingHost().value_or(""));
            facadeState().update([&](FacadeValues& v) { v.metricsHost = std::move(metrics); });
        }
        stored.setString(Keys::analytics_host, doc.analyticsHost);
    }
    if (doc.analyticsVersion) stored.setString(Keys::analytics_version, doc.analyticsVersion);
    if (doc.analyticsPingDisabled) stored.setBool(Keys::analytics_ping_disabled, doc.analyticsPingDisabled);
    if (doc.analyticsUseSSL) stored.setBool(Keys::analytics_use_ssl, doc.analyticsUseSSL);
    debugAppVersion(doc.appVersion);
    if (doc.appVersion) {
        debugAppVersion(doc.appVersion);
        stored.setInt(Keys::app_version, doc.appVersion);
    }
    return R::success(std::move(settings));
}

Result<std::optional<AuthTokenCodable>> readAuthTokenReply(const Json& reply) {
    using R = Result<std::optional<AuthTokenCodable>>;
    std::string failure;
    auto record = RecordReader::read<AuthTokenCodable>(reply, &failure);
    if (!record) return R::failure(exceptionFromError(failure));
    return R::success(std::move(record));
}

}  // namespace palvero::detail
