// The app settings builder, the values it applies and the presence part of the auth frame.
#include <gtest/gtest.h>

#include "ConfigFixture.hpp"
#include "config/PresenceSubscription.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/AppSettings.hpp"

namespace palvero::testing {
namespace {

using Builder = AppSettings::AppSettingsBuilder;
using Sub = Palvero::SubscriptionType;

// The tests fill a builder through its chained setters, let it write its settings into the shared
// facade state, and read that state back as a snapshot. The presence part of the auth frame is
// computed from the same state, so it is checked after the settings were applied and not on the
// builder.
class AppSettingsTest : public ConfigTest {};

TEST_F(AppSettingsTest, ADefaultBuilderAppliesTheStartValues) {
    // Every field starts away from its default, so a field that build() left alone would still
    // show here, such as "old" for the region.
    detail::facadeState().update([](auto& v) {
        v.subscriptionType = Sub::allUsers;
        v.presenceRoles = std::vector<std::string>{"x"};
        v.region = "old";
        v.enableAutoJoinForGroups = false;
    });
    Builder().build();
    auto v = values();
    EXPECT_EQ(v.subscriptionType, Sub::none);
    EXPECT_FALSE(v.presenceRoles);
    EXPECT_EQ(v.region, "");
    EXPECT_TRUE(v.enableAutoJoinForGroups);
    EXPECT_EQ(detail::presenceSubscriptionFields(), (Json{{"presenceSubscription", "NONE"}}));
}

TEST_F(AppSettingsTest, SettersChainAndTheLastSettingsMadeWin) {
    Builder b;
    // The later friends call replaces the subscription type but not the roles, and the region
    // keeps its blanks because nothing trims it.
    b.subcribePresenceForRoles({"admin", "staff"}).subscribePresenceForFriends().setRegion(" eu ");
    EXPECT_EQ(b.subscriptionType(), Sub::friends);
    EXPECT_EQ(b.role(), (std::vector<std::string>{"admin", "staff"}));
    EXPECT_EQ(b.region(), " eu ");
    // Constructing the settings from a builder applies them, just as build() does.
    AppSettings first(b);
    auto v = values();
    EXPECT_EQ(v.subscriptionType, Sub::friends);
    EXPECT_EQ(v.presenceRoles, (std::vector<std::string>{"admin", "staff"}));
    EXPECT_EQ(v.region, " eu ");
    // The roles stay but the frame sends them only with the roles subscription.
    EXPECT_EQ(detail::presenceSubscriptionFields(), (Json{{"presenceSubscription", "FRIENDS"}}));

    // A new builder starts from the defaults, so applying it clears the earlier roles instead of
    // merging with them.
    Builder().subscribePresenceForAllUsers().setRegion("us").setEnableAutoJoinForGroups(false).build();
    v = values();
    EXPECT_EQ(v.subscriptionType, Sub::allUsers);
    EXPECT_FALSE(v.presenceRoles);
    EXPECT_EQ(v.region, "us");
    EXPECT_FALSE(v.enableAutoJoinForGroups);
}

TEST_F(AppSettingsTest, TheRolesSubscriptionSendsItsRolesJoined) {
    Builder().subcribePresenceForRoles({"admin", "staff"}).build();
    EXPECT_EQ(detail::presenceSubscriptionFields(),
              (Json{{"presenceSubscription", "ROLES"}, {"roles", "admin,staff"}}));
    // An empty role list still sends the "roles" member, as empty text.
    Builder().subcribePresenceForRoles({}).build();
    EXPECT_EQ(detail::presenceSubscriptionFields(), (Json{{"presenceSubscription", "ROLES"}, {"roles", ""}}));
    // Choosing the type without giving roles yields the same frame as an empty list.
    Builder b;
    b.setSubscriptionType(Sub::roles);
    AppSettings{b};
    EXPECT_EQ(detail::presenceSubscriptionFields(), (Json{{"presenceSubscription", "ROLES"}, {"roles", ""}}));
}

}  // namespace
}  // namespace palvero::testing
