// The presence part of the auth frame.
#include "config/PresenceSubscription.hpp"

#include "config/ServiceValues.hpp"

namespace palvero::detail {

// Builds the presence fields from one locked read, so the type and the roles belong to the same
// settings.
Json presenceSubscriptionFields() {
    auto [type, roles] = facadeState().read(
        [](const FacadeValues& v) { return std::pair(v.subscriptionType, v.presenceRoles); });
    Json fields = {{"presenceSubscription", std::string(toString(type))}};
    if (type == PalveroTypes::SubscriptionType::roles) {
        std::string joined;
        for (const auto& role : roles.value_or(std::vector<std::string>{})) {
            // Roles "a" and "b" give "a,b"; an unset list leaves the text empty.
            if (!joined.empty()) joined.push_back(',');
            joined += role;
        }
        fields["roles"] = joined;
    }
    return fields;
}

}  // namespace palvero::detail
