// The login requests on the REST client's login endpoints; their replies come back to the login steps
// through the runtime's wiring (facade/Runtime.cpp).
#include "facade/LoginRequests.hpp"

#include "rest/ApiConnection.hpp"

namespace palvero::detail {

void sendAuthTokenRequest(const std::string& uid, const std::string& apiKey, UserSuccess onSuccess,
                          ErrorHandler onError, std::uint64_t login) {
    ApiConnection::createAuthToken(uid, apiKey, std::move(onSuccess), std::move(onError), login);
}

void sendLoginRequest(const std::string& authToken, UserSuccess onSuccess, ErrorHandler onError,
                      std::uint64_t login) {
    ApiConnection::loginWithAuthToken(authToken, HTTPMethod::put, std::move(onError), std::move(onSuccess),
                                      login);
}

void sendSettingsRequest(const std::string& authToken, ErrorHandler onError, SettingsSuccess onSuccess,
                         std::uint64_t login) {
    ApiConnection::getSettings(authToken, std::move(onError), std::move(onSuccess), login);
}

void sendLogoutRequest(const std::string& authToken) {
    ApiConnection::logout(authToken);
}

}  // namespace palvero::detail
