// The login requests on the REST client's login endpoints, and the facade's reply handlers that
// those endpoints call back.
#include "facade/LoginRequests.hpp"

#include "config/DelegateRegistry.hpp"
#include "facade/SessionState.hpp"
#include "rest/ApiConnection.hpp"
#include "rest/FacadeHooks.hpp"

namespace palvero::detail {

namespace {

class Hooks final : public FacadeHooks {
  public:
    void processSettingsResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                 ErrorCallback onError, SettingsCallback onSuccess) override {
        detail::processSettingsResponse(data, error, orNoop(std::move(onError)),
                                        orNoop(std::move(onSuccess)));
    }
    void processLoginResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                              ErrorCallback onError, std::string authToken, UserCallback onSuccess) override {
        detail::processLoginResponse(data, error, orNoop(std::move(onError)), authToken,
                                     orNoop(std::move(onSuccess)));
    }
    void processMeResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                           std::string settingsHash, std::string authToken) override {
        detail::processMeResponse(data, error, settingsHash, authToken);
    }
    void processAuthTokenResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                  UserCallback onSuccess, ErrorCallback onError) override {
        detail::processAuthTokenResponse(data, error, orNoop(std::move(onSuccess)),
                                         orNoop(std::move(onError)));
    }
    void onPingResponse(std::optional<std::string> data, std::optional<PalveroException> error) override {
        detail::onPingResponse(data, error);
    }
    void releaseLoginInProgress() override { loginGuard().release(); }
    std::uint64_t loginsStarted() override { return loginGuard().loginsStarted(); }
    void logoutAnswered(std::uint64_t startedBefore) override {
        loginGuard().releaseUnlessStartedSince(startedBefore);
    }
    void onLoginFailed(const PalveroException& error) override {
        // Only a "/me" login that could not be sent ends here: the guard it holds is given back.
        loginGuard().release();
        if (auto delegate = delegates().login.get()) delegate->onLoginFailed(error);
    }
    SourceValues sourceValues() override {
        return sessionState().read([](const SessionValues& v) {
            return SourceValues{v.sourceLanguage, v.sourcePlatform, v.sourceResource};
        });
    }
};

}  // namespace

void installLoginHooks() {
    static const auto hooks = std::make_shared<Hooks>();
    setFacadeHooks(hooks);
}

void sendAuthTokenRequest(const std::string& uid, const std::string& apiKey, UserSuccess onSuccess,
                          ErrorHandler onError) {
    installLoginHooks();
    ApiConnection::createAuthToken(uid, apiKey, std::move(onSuccess), std::move(onError));
}

void sendLoginRequest(const std::string& authToken, UserSuccess onSuccess, ErrorHandler onError) {
    installLoginHooks();
    ApiConnection::loginWithAuthToken(authToken, HTTPMethod::put, std::move(onError), std::move(onSuccess));
}

void sendSettingsRequest(const std::string& authToken, ErrorHandler onError, SettingsSuccess onSuccess) {
    installLoginHooks();
    ApiConnection::getSettings(authToken, std::move(onError), std::move(onSuccess));
}

void sendLogoutRequest(const std::string& authToken) {
    installLoginHooks();
    ApiConnection::logout(authToken);
}

}  // namespace palvero::detail
