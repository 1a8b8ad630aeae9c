// The "/calls" routes of the test service: placing a call and changing its status, answered with
// call messages as the service sends them.
#pragma once

#include <set>
#include <string>

#include "palvero/Json.hpp"
#include "support/TestService.hpp"

namespace palvero::test {

/// A call message of the service: session `sid`, `status`, started by `initiator`, to the user "u2" or
/// (for `receiverType` "group") the group "g1".
Json callMessage(const std::string& sid, const std::string& status, const std::string& initiator = "u1",
                 const std::string& receiverType = "user");

/// Answers POST "/v3.0/calls" with a new call "sess-<n>" (initiated) and PUT "/v3.0/calls/<sid>" with
/// that call in the status it was sent; a session id in `failing` answers 500 "ERR_CALL".
void routeCalls(TestService& service, std::set<std::string> failing = {});

}  // namespace palvero::test
