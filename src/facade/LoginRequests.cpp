// The login requests on the REST client's login endpoints; their replies come back to the login steps
// through the runtime's wiring (facade/Runtime.cpp).
#include "facade/LoginRequests.hpp"

#include "rest/ApiConnection.hpp"

namespace palvero::detail {

void sendAuthTokenRequest(const std::string& uid, const std::string& apiKey, UserSuccess onSuccess,
                          ErrorHandler onError) {
    ApiConnection::createAuthToken(uid, apiKey, std::move(onSuccess), std::move(onError));
}

void sendLoginRequest(const std::string& authToken, UserSuccess onSuccess, ErrorHandler onError) {
    ApiConnection::loginWithAuthToken(authToken, HTTPMethod::put, std::move(onError), std::move(onSuccess));
}

void sendSettingsRequest(const std::string& authToken, ErrorHandler onError, SettingsSuccess onSuccess) {
    ApiConnection::getSettings(authToken, std::move(onError), std::move(onSuccess));
}

void sendLogoutRequest(const std::string& authToken) {
    ApiConnection::logout(authToken);
}

}  // namespace palvero::detail
