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
/// request was given, among them the number of the login a login request belongs to (`login`). They
/// run on the event loop, or on the caller's thread where a request was not sent for lack of network
/// and its handler is the one to tell.
class LoginReplies {
  public:
    virtual ~LoginReplies() = default;

    /// Reply of the settings fetch.
    virtual void processSettingsResponse(std::optional<std::string> data,
                                         std::optional<PalveroException> error, ErrorCallback onError,
                                         SettingsCallback onSuccess, std::uint64_t login) = 0;
    /// Reply of the "/me" login with `authToken`.
    virtual void processLoginResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                      ErrorCallback onError, std::string authToken, UserCallback onSuccess,
                                      std::uint64_t login) = 0;
    /// Reply of the "/me" refresh sent with `authToken` while `settingsHash` was held.
    virtual void processMeResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                   std::string settingsHash, std::string authToken) = 0;
    /// Reply of the auth-token request.
    virtual void processAuthTokenResponse(std::optional<std::string> data,
                                          std::optional<PalveroException> error, UserCallback onSuccess,
                                          ErrorCallback onError, std::uint64_t login) = 0;
    /// Reply of the heartbeat.
    virtual void onPingResponse(std::optional<std::string> data, std::optional<PalveroException> error) = 0;
    /// The login `login` ends: its request could not be sent.
    virtual void releaseLoginInProgress(std::uint64_t login) = 0;
    /// Reply (or no network) of a logout.
    virtual void logoutAnswered() = 0;
    /// The "/me" login `login` could not be sent: it ends, and the login delegate hears onLoginFailed.
    virtual void onLoginFailed(const PalveroException& error, std::uint64_t login) = 0;
    /// The source values as they are now.
    virtual SourceValues sourceValues() = 0;
};

}  // namespace palvero::detail
