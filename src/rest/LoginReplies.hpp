// What the login and device requests hand to the facade: the reply handlers of login, logout, the
// settings fetch and the heartbeat, and the few facade values their bodies carry. The runtime hands
// the facade's handlers to the REST layer when it makes it (rest/RestLayer.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palvero/PalveroException.hpp"

namespace palvero {
class User;
}

namespace palvero::detail {

class Settings;

using ErrorCallback = std::function<void(const PalveroException&)>;
using UserCallback = std::function<void(const std::shared_ptr<User>&)>;
using SettingsCallback = std::function<void(const std::shared_ptr<Settings>&)>;
using TextCallback = std::function<void(const std::string&)>;

/// The origin of the integration as the host app gave it ("" each until given).
struct SourceValues {
    std::string language;
    std::string platform;
    std::string resource;
};

/// Each reply handler gets the REST completion's two values (body or error) and the values its
/// request was given. They run on the event loop, or on the caller's thread where a request was
/// not sent for lack of network and its handler is the one to tell.
class LoginReplies {
  public:
    virtual ~LoginReplies() = default;

    /// Reply of the settings fetch.
    virtual void processSettingsResponse(std::optional<std::string> data,
                                         std::optional<PalveroException> error, ErrorCallback onError,
                                         SettingsCallback onSuccess) = 0;
    /// Reply of the "/me" login with `authToken`.
    virtual void processLoginResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                      ErrorCallback onError, std::string authToken,
                                      UserCallback onSuccess) = 0;
    /// Reply of the "/me" refresh sent with `authToken` while `settingsHash` was held.
    virtual void processMeResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                   std::string settingsHash, std::string authToken) = 0;
    /// Reply of the auth-token request.
    virtual void processAuthTokenResponse(std::optional<std::string> data,
                                          std::optional<PalveroException> error, UserCallback onSuccess,
                                          ErrorCallback onError) = 0;
    /// Reply of the heartbeat.
    virtual void onPingResponse(std::optional<std::string> data, std::optional<PalveroException> error) = 0;
    /// The login guard is released (a login request that could not be sent).
    virtual void releaseLoginInProgress() = 0;
    /// A count that moves on with every login started; a logout request notes it when sent.
    virtual std::uint64_t loginsStarted() { return 0; }
    /// Reply (or no network) of a logout sent while `loginsStarted` answered `startedBefore`: the guard
    /// is released, unless a login started since then (the new user of a switch) still holds it.
    virtual void logoutAnswered(std::uint64_t startedBefore) {
        (void)startedBefore;
        releaseLoginInProgress();
    }
    /// The login delegate's onLoginFailed (a "/me" login that could not be sent).
    virtual void onLoginFailed(const PalveroException& error) = 0;
    /// The source values as they are now.
    virtual SourceValues sourceValues() = 0;
};

}  // namespace palvero::detail
