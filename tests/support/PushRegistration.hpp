// The push-token registration as the chat service sees it: a PUT "/me" whose device body carries
// "appInfo.pushNotification", told apart from the "/me" login that uses the same route.
#pragma once

#include <optional>
#include <string>

#include "palvero/Json.hpp"
#include "support/TestService.hpp"

namespace palvero::test {

/// The "pushNotification" object of a push-token registration, or none for any other request.
std::optional<Json> pushNotificationOf(const RecordedRequest& request);

/// The service's answer to a registration by `uid` (an empty uid: the token was not valid).
ScriptedResponse answerPushRegistration(const std::string& uid);

}  // namespace palvero::test
