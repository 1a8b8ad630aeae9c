// The four requests of a login and a logout, with their replies routed to the login steps.
#pragma once

#include <string>

#include "facade/SessionSteps.hpp"

namespace palvero::detail {

/// Auth-token request of the login `login`; the reply goes to processAuthTokenResponse. An
/// unreachable network ends the login and reports to `onError`.
void sendAuthTokenRequest(const std::string& uid, const std::string& apiKey, UserSuccess onSuccess,
                          ErrorHandler onError, std::uint64_t login);
/// The "/me" login (PUT) of the login `login`; the reply goes to processLoginResponse. An unreachable
/// network ends the login and goes to failLogin.
void sendLoginRequest(const std::string& authToken, UserSuccess onSuccess, ErrorHandler onError,
                      std::uint64_t login);
/// The settings fetch of the login `login`; the reply goes to processSettingsResponse.
void sendSettingsRequest(const std::string& authToken, ErrorHandler onError, SettingsSuccess onSuccess,
                         std::uint64_t login);
/// Deletes the device login on "/me"; the reply is not read.
void sendLogoutRequest(const std::string& authToken);

}  // namespace palvero::detail
