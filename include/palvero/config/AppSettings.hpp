// The host app's configuration for the library's start-up: region, presence subscription, auto-join.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"

namespace palvero {

/// Made from an AppSettingsBuilder and handed to Palvero::init. Making one applies its values to the
/// library at once (the last one made wins); it keeps nothing itself.
class PALVERO_EXPORT AppSettings {
  public:
    class AppSettingsBuilder;

    /// Applies the builder's subscription, roles, region and auto-join switch.
    explicit AppSettings(const AppSettingsBuilder& builder);
};

/// Collects the settings; every setter returns the builder so that calls chain.
class PALVERO_EXPORT AppSettings::AppSettingsBuilder {
  public:
    /// The facade's Palvero::SubscriptionType.
    using SubscriptionType = PalveroTypes::SubscriptionType;

    /// No presence subscription, region "", no roles, auto-join on.
    AppSettingsBuilder() = default;
    virtual ~AppSettingsBuilder() = default;

    /// Which presence events to subscribe to.
    SubscriptionType subscriptionType() const { return subscriptionType_; }
    /// Sets subscriptionType().
    void setSubscriptionType(SubscriptionType type) { subscriptionType_ = type; }
    /// The region of the app's service, as given (the start-up trims it).
    const std::string& region() const { return region_; }
    /// Sets regionValue().
    void setRegionValue(std::string region) { region_ = std::move(region); }
    /// The roles whose presence is wanted with the roles subscription.
    const std::optional<std::vector<std::string>>& role() const { return role_; }
    /// Sets role().
    void setRole(std::optional<std::vector<std::string>> role) { role_ = std::move(role); }
    /// The auto-join switch for groups.
    bool enableAutoJoinForGroups() const { return enableAutoJoinForGroups_; }
    /// Sets enableAutoJoinForGroupsValue().
    void setEnableAutoJoinForGroupsValue(bool enable) { enableAutoJoinForGroups_ = enable; }

    /// Presence events of all users.
    AppSettingsBuilder& subscribePresenceForAllUsers();
    /// Presence events of the logged-in user's friends.
    AppSettingsBuilder& subscribePresenceForFriends();
    /// The region, unchanged.
    AppSettingsBuilder& setRegion(std::string region);
    /// Presence events of users with one of `roles`.
    AppSettingsBuilder& subcribePresenceForRoles(std::vector<std::string> roles);
    /// The auto-join switch for groups.
    AppSettingsBuilder& setEnableAutoJoinForGroups(bool enableAutoJoinForGroups);
    /// Makes the settings, which applies them.
    AppSettings build() const;

  private:
    SubscriptionType subscriptionType_ = SubscriptionType::none;
    std::string region_;
    std::optional<std::vector<std::string>> role_;
    bool enableAutoJoinForGroups_ = true;
};

}  // namespace palvero
