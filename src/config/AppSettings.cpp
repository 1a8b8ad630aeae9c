// The app settings and their builder.
#include "palvero/config/AppSettings.hpp"

#include "config/ServiceValues.hpp"

namespace palvero {

// Gathers app settings through chained builder calls and publishes them when build() constructs
// the AppSettings: the constructor writes four values into the process-wide facade state. They are
// read from the builder first, so the lock covers just the assignments and a reader sees either
// the old set or the new one. A later build() replaces all four.
AppSettings::AppSettings(const AppSettingsBuilder& builder) {
    auto subscription = builder.subscriptionType();
    auto roles = builder.role();
    auto region = builder.region();
    auto autoJoin = builder.enableAutoJoinForGroups();
    detail::facadeState().update([&](detail::FacadeValues& v) {
        v.subscriptionType = subscription;
        v.presenceRoles = std::move(roles);
        v.region = std::move(region);
        v.enableAutoJoinForGroups = autoJoin;
    });
}

using Builder = AppSettings::AppSettingsBuilder;

Builder& Builder::subscribePresenceForAllUsers() {
    setSubscriptionType(SubscriptionType::allUsers);
    return *this;
}

Builder& Builder::subscribePresenceForFriends() {
    setSubscriptionType(SubscriptionType::friends);
    return *this;
}

Builder& Builder::setRegion(std::string region) {
    setRegionValue(std::move(region));
    return *this;
}

// Sets the type along with the list; the last subscribe call decides the type.
Builder& Builder::subcribePresenceForRoles(std::vector<std::string> roles) {
    setSubscriptionType(SubscriptionType::roles);
    setRole(std::move(roles));
    return *this;
}

Builder& Builder::setEnableAutoJoinForGroups(bool enableAutoJoinForGroups) {
    setEnableAutoJoinForGroupsValue(enableAutoJoinForGroups);
    return *this;
}

AppSettings Builder::build() const {
    return AppSettings(*this);
}

}  // namespace palvero
