// The process-wide values of the facade and the REST hosts. Host-app threads and the event loop both
// touch them, so they live behind one mutex: read a snapshot or update under the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/SettingsRecords.hpp"
#include "palvero/Enumerations.hpp"
#include "palvero/Json.hpp"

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

class FacadeState {
  public:
    /// A copy of the current values.
    FacadeValues snapshot() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    /// Reads under the lock without copying everything: `read([](const FacadeValues& v) { return v.region;
    /// })`.
    template <class F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(std::as_const(values_));
    }
    /// Changes values under the lock. Never call out of the library from inside `f`.
    template <class F>
    auto update(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(values_);
    }
    /// Back to the start values (tests, and nothing else).
    void reset() {
        std::lock_guard lock(mutex_);
        values_ = FacadeValues{};
    }

  private:
    mutable std::mutex mutex_;
    FacadeValues values_;
};

/// The one instance for the process.
FacadeState& facadeState();

}  // namespace palvero::detail
