// What the realtime channel's auth frame says about presence, from the app settings.
#pragma once

#include "palvero/Json.hpp"

namespace palvero::detail {

/// {"presenceSubscription": the subscription's text} and, for the roles subscription,
/// "roles": the roles joined with "," ("" when there are none).
Json presenceSubscriptionFields();

}  // namespace palvero::detail
