// The process-wide values of the facade and the REST hosts. Host-app threads and the event loop both
// touch them, so they live behind one mutex: read a snapshot or update under the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/SettingsRecords.hpp"
#include "palvero/Enumerations.hpp"
#include "palvero/Json.hpp"
#include "platform/Guarded.hpp"

namespace palvero::detail {

struct FacadeValues {
    // The session was reset locally and a re-login is due: the logged-in user's cache row is kept
    // and only updated until a login stores its user.
    bool sessionResetLocally = false;

    // REST hosts ("" until set up).
    std::string apiHost;
    std::string apiClientHost;
    std::string pubsubHost;
    std::string metricsHost;

    std::string resourceId;
    std::string region;
    PalveroTypes::SubscriptionType subscriptionType = PalveroTypes::SubscriptionType::none;
    std::optional<std::vector<std::string>> presenceRoles;
    bool enableAutoJoinForGroups = true;

    std::string settingsHash;
    std::int64_t settingsHashReceivedAt = 0;
    bool pollingEnabled = false;
    bool analyticsPingDisabled = false;
    bool denyFallBackToPolling = false;
    std::optional<std::vector<Extension>> extensionList;
    std::optional<Json> featureFlags;
};

class FacadeState : public Guarded<FacadeValues> {
  public:
    /// Back to the start values (tests, and nothing else).
    void reset() {
        update([](FacadeValues& v) { v = FacadeValues{}; });
    }
};

/// The one instance for the process.
FacadeState& facadeState();

}  // namespace palvero::detail
