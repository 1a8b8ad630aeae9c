// The values a call view's session is filled with.
#include "calls/CallSessionValues.hpp"

#include <algorithm>
#include <cctype>

#include "calls/CallsLayer.hpp"
#include "config/Hosts.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/User.hpp"

namespace palvero::detail {
namespace {

// Gathers the values of a call view's session from the call, the logged-in user and the stored
// defaults. A user's dictionary comes from userEntry, on which both rtcUserDictionary and
// callParties build; optional values that are missing leave their key out instead of writing null.
// Stored settings are read afresh on each call, with a fallback for those that are not there.
void putIfSet(Json& dictionary, const char* key, const std::optional<std::string>& value) {
    if (value) dictionary[key] = *value;
}

Json userEntry(const User& user) {
    Json d = Json::object();
    putIfSet(d, "uid", user.uid());
    putIfSet(d, "name", user.name());
    putIfSet(d, "avatar", user.avatar());
    return d;
}

}  // namespace

std::shared_ptr<User> loggedInUserForCall() {
    return callsLayer().loggedInUser();
}

Json rtcUserDictionary(const std::string& token) {
    Json d = Json::object();
    // The assignment replaces the whole object, so "jwt" and "resource" must be added after it.
    // With no logged-in user they are the only keys.
    if (auto user = loggedInUserForCall()) d = userEntry(*user);
    d["jwt"] = token;
    d["resource"] = ensureResourceId();
    return d;
}

std::optional<CallParties> callParties(const Call& call) {
    // The cast gives null both for a missing initiator and for one that is not a User, so one test
    // covers both.
    auto initiator = std::dynamic_pointer_cast<User>(call.callInitiator());
    if (!initiator) return std::nullopt;
    CallParties parties;
    parties.isGroupCall = call.receiverType() == PalveroTypes::ReceiverType::group;
    if (parties.isGroupCall) {
        auto group = std::dynamic_pointer_cast<Group>(call.callReceiver());
        if (!group) return std::nullopt;
        // A group's guid goes under "uid", the key a user's id has in userEntry.
        parties.receiver = Json{{"uid", group->guid()}};
        putIfSet(parties.receiver, "name", group->name());
        putIfSet(parties.receiver, "avatar", group->icon());
    } else {
        auto receiver = std::dynamic_pointer_cast<User>(call.callReceiver());
        if (!receiver) return std::nullopt;
        parties.receiver = userEntry(*receiver);
    }
    parties.initiator = userEntry(*initiator);
    auto me = loggedInUserForCall();
    // With nobody logged in the right side is empty, so an initiator who has a uid compares as not
    // this user.
    parties.initiatedHere = initiator->uid() == (me ? me->uid() : std::nullopt);
    return parties;
}

Json analyticsSettings(std::string_view builderRegion) {
    const SDKUserDefaults stored;
    // An empty stored host counts as missing; builder region "eu" then gives "metrics-eu."
    // followed by the production domain.
    std::string host = stored.getAnalyticsHost().value_or("");
    // The metrics service lives on the production domain only.
    if (host.empty()) host = "metrics-" + std::string(builderRegion) + "." + build::kProductionDomain;
    return Json{{"ANALYTICS_HOST", host},
                {"ANALYTICS_VERSION", stored.getAnalyticsVersion().value_or("v1")},
                {"ANALYTICS_PING_DISABLED", stored.getAnalyticsPingDisabled().value_or(true)},
                {"ANALYTICS_USE_SSL", stored.getAnalyticsUseSSL().value_or(true)}};
}

std::string callSessionRegion() {
    // A region stored as an empty text falls through to the start-up region as well.
    if (auto region = SDKUserDefaults().getRTCRegion(); region && !region->empty()) return *region;
    return facadeState().read([](const FacadeValues& v) { return v.region; });
}

std::string storedAppId() {
    return SDKUserDefaults().getAppID().value_or("");
}

std::string storedCallsHost() {
    return SDKUserDefaults().getWebRTCHost().value_or("");
}

std::string directSessionId(std::string_view region, std::string_view appId, std::string_view sessionId) {
    std::string id = "v1." + std::string(region) + "." + std::string(appId) + "." + std::string(sessionId);
    // Region "EU", app id "App1" and session id "S-9" give "v1.eu.app1.s-9". The lambda takes
    // unsigned char because std::tolower is undefined for negative values other than EOF, which
    // bytes above 127 can be as plain char.
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

}  // namespace palvero::detail
