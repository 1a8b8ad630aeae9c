// Host set-up and the resource id.
#include "config/Hosts.hpp"

#include <cctype>

#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/EventLoop.hpp"
#include "platform/Random.hpp"

namespace palvero::detail {
namespace {

// Builds the service host names from the app id and the region and keeps them, with the resource
// id, in the process-wide facade state. setUpHosts works out its values first and then publishes
// them in one update. The pubsub and metrics hosts come from the stored login state when it has
// them, so a stored host counts only if it is there before the call. makeResourceId replaces the
// id, ensureResourceId keeps one already held, and clearResourceId empties it.
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The development domain only for the exact code as a text; anything else is production.
std::string serviceDomain() {
    auto value = HostApp::current().infoValue(kDevelopmentSwitchKey);
    // The type check comes first because get_ref throws on a value that is not a string.
    if (value && value->is_string() && value->get_ref<const std::string&>() == build::kDevelopmentCode)
        return build::kDevelopmentDomain;
    return build::kProductionDomain;
}

std::string versionText() {
    std::string version = build::kLibraryVersion;
    for (char& c : version)
        if (c == '.') c = '_';
    return version;
}

}  // namespace

void setUpHosts(std::string_view appId, std::string_view region) {
    const std::string domain = serviceDomain();
    std::string apiHost = std::string(appId) + ".api-" + std::string(region) + "." + domain;
    std::string apiClientHost = std::string(appId) + ".apiclient-" + std::string(region) + "." + domain;

    SDKUserDefaults stored;
    std::optional<std::string> pubsubHost;
    if (auto chatHost = stored.getChatHost()) pubsubHost = "pubsub." + *chatHost;
    std::string metricsHost;
    if (auto pingHost = stored.getPingHost()) {
        metricsHost = metricsUrlOverHttps(*pingHost);
    } else {
        // The metrics service lives on the production domain only.
        metricsHost = "https://metrics-" + std::string(region) + "." + build::kProductionDomain + "/v1";
        stored.setString(SDKUserDefaults::ping_host, metricsHost);
    }
    facadeState().update([&](FacadeValues& v) {
        v.apiHost = std::move(apiHost);
        v.apiClientHost = std::move(apiClientHost);
        // With no stored chat host the pubsub host keeps its earlier value, which is empty until
        // one is first set.
        if (pubsubHost) v.pubsubHost = std::move(*pubsubHost);
        v.metricsHost = std::move(metricsHost);
    });
}

std::string metricsUrlOverHttps(std::string url) {
    constexpr std::string_view plain = "http://";
    if (url.size() >= plain.size()) {
        bool same = true;
        for (std::size_t i = 0; i < plain.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(url[i])) == plain[i];
        if (same) url.replace(0, plain.size(), "https://");
    }
    return url;
}

std::string makeRandomString(std::size_t length) {
    auto random = platform::random();
    std::string out;
    out.reserve(length);
    // The alphabet has 62 characters, so the valid indices are 0 to 61.
    for (std::size_t i = 0; i < length; ++i) out.push_back(kAlphabet[random->uniform(kAlphabet.size())]);
    return out;
}

namespace {

std::string newResourceId() {
    return "ios-" + versionText() + "-" + makeRandomString(32) + "-" +
           std::to_string(platform::eventLoop()->now());
}

}  // namespace

std::string makeResourceId() {
    std::string id = newResourceId();
    facadeState().update([&](FacadeValues& v) { v.resourceId = id; });
    return id;
}

std::string ensureResourceId() {
    std::string held = facadeState().read([](const FacadeValues& v) { return v.resourceId; });
    if (!held.empty()) return held;
    // Made before the lock is taken, so the random source and the clock are not called under it;
    // the price is an id that may go unused.
    std::string made = newResourceId();
    // Another thread may have made one meanwhile: everyone keeps using the first one stored.
    return facadeState().update([&](FacadeValues& v) {
        if (v.resourceId.empty()) v.resourceId = std::move(made);
        return v.resourceId;
    });
}

void clearResourceId() {
    facadeState().update([](FacadeValues& v) { v.resourceId.clear(); });
}

}  // namespace palvero::detail
