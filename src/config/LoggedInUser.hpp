// Reading the logged-in user of a login reply together with what the stored login state keeps of it.
#pragma once

#include <memory>

#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/CurrentUser.hpp"

namespace palvero::detail {

/// Reads the user object of a login reply (CurrentUser::currentUserFromJSON) and, when it was read,
/// stores its realtime token in the stored login state, where the socket and the heartbeat find it
/// (a reply without "jwt" removes the stored one). A user that cannot be read leaves the stored token
/// alone. Without a stored login state the user is still read.
Result<std::shared_ptr<CurrentUser>> readLoggedInUser(const Json& userObject);

}  // namespace palvero::detail
