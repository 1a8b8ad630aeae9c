// The values a call view's session is filled with: who takes part (as the dictionaries the calls
// library reads), the analytics settings, the region, the stored app id and calls host, and the
// session id of a call started straight from the host app's own id.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"

namespace palvero {
class Call;
class User;
}  // namespace palvero

namespace palvero::detail {

/// The logged-in user: the one held in memory, else the stored current-user row; null when none.
std::shared_ptr<User> loggedInUserForCall();

/// "uid", "name", "avatar" of the logged-in user, "jwt" = `token`, "resource" = the resource id.
Json rtcUserDictionary(const std::string& token);

/// The call's receiver and initiator as dictionaries ("uid", "name", "avatar"; a group's guid, name
/// and icon). None when the call's parties are not of the kinds a session needs: the initiator a
/// user, the receiver a group for a group call and a user otherwise.
struct CallParties {
    Json receiver;
    Json initiator;
    bool isGroupCall = false;
    /// The initiator is the logged-in user (two missing uids count as equal).
    bool initiatedHere = false;
};
std::optional<CallParties> callParties(const Call& call);

/// The analytics dictionary: the stored values, else the metrics host of `builderRegion`, "v1",
/// pings disabled, SSL on.
Json analyticsSettings(std::string_view builderRegion);

/// The stored calls region, else the region the library was started with.
std::string callSessionRegion();
/// The stored app id; empty when none.
std::string storedAppId();
/// The stored calls host; empty when none.
std::string storedCallsHost();

/// "v1." region "." app id "." session id, lower-cased as a whole.
std::string directSessionId(std::string_view region, std::string_view appId, std::string_view sessionId);

}  // namespace palvero::detail
