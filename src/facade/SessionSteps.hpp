// The internal steps of start-up, login, logout and the session reset, shared by the facade's
// public operations and by the REST replies that complete a login.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/Trimmed.hpp"
#include "palvero/PalveroException.hpp"

namespace palvero {
class CurrentUser;
class User;
}  // namespace palvero

namespace palvero::detail {

class Settings;

using UserSuccess = std::function<void(const std::shared_ptr<User>&)>;
using ErrorHandler = std::function<void(const PalveroException&)>;
using SettingsSuccess = std::function<void(const std::shared_ptr<Settings>&)>;

/// `f`, or a function that does nothing when the host app passed none.
template <class... A>
std::function<void(A...)> orNoop(std::function<void(A...)> f) {
    if (f) return f;
    return [](A...) {};
}

/// Start-up with app settings already applied to the facade's values.
void startUp(const std::string& appId, const std::function<void(bool)>& onSuccess,
             const ErrorHandler& onError);
/// The older start-up without app settings.
void startUpWithoutSettings(const std::string& appId, const std::function<void(bool)>& onSuccess,
                            const ErrorHandler& onError);

/// The logged-in user: the one held in memory, else the cache row of the stored uid, else null.
std::shared_ptr<User> loggedInUser();

void loginWithUID(const std::string& uid, const std::string& apiKey, UserSuccess onSuccess,
                  ErrorHandler onError);
void loginWithAuthToken(const std::string& authToken, UserSuccess onSuccess, ErrorHandler onError);
void logout(std::function<void(const std::string&)> onSuccess);

// The replies of the requests of the login numbered `login` (LoginGuard). A reply of a login that has
// ended (a logout came first) stores nothing and answers "ERROR_LOGIN_ENDED".

/// Reply of the auth-token request.
void processAuthTokenResponse(const std::optional<std::string>& data,
                              const std::optional<PalveroException>& error, UserSuccess onSuccess,
                              ErrorHandler onError, std::uint64_t login);
/// Reply of the "/me" login sent with `authToken`.
void processLoginResponse(const std::optional<std::string>& data,
                          const std::optional<PalveroException>& error, ErrorHandler onError,
                          const std::string& authToken, UserSuccess onSuccess, std::uint64_t login);
/// Reply of the settings fetch of a login.
void processSettingsResponse(const std::optional<std::string>& data,
                             const std::optional<PalveroException>& error, ErrorHandler onError,
                             SettingsSuccess onSuccess, std::uint64_t login);
/// The login delegate's onLoginFailed, then `onError`.
void failLogin(const PalveroException& error, const ErrorHandler& onError);

/// Forgets the session but the auth token and logs in again with it.
void resetSessionAndRelogin();

/// How a session ends: logout and the reset differ only in these.
struct SessionTeardown {
    /// Keep the logged-in user's cache table while the others are dropped: the reset keeps it for the
    /// login that follows; logout keeps it only after a local reset.
    bool keepCurrentUserTable = false;
    /// Keep the socket closed until the next login starts it (logout), rather than leaving the
    /// socket free to be started again at once (the reset logs in again right away).
    bool keepSocketClosed = false;
    /// Tell the login delegate (onLogoutSuccess): not for a logout that ends a login under way, whose
    /// success the delegate never heard.
    bool tellLoginDelegate = true;
};

/// Ends the local session, for logout and the reset alike: first the session itself, so that nothing
/// still on its way for it (a frame, a reply, a login under way) reaches a delegate or is stored;
/// then the cached user and settings, the cache tables, the socket and every timer, the stored keys
/// and the resource id go; the login delegate hears onLogoutSuccess.
void tearDownSession(const SessionTeardown& how);

/// Closes the socket and stops every timer of the session: heartbeat, keep-alive, reconnect and
/// polling. Clears the values of the link (latest message id, last pong).
void stopSession();
/// Stops the secure store's worker within one keyring deadline (shutdown, exit) and prints what it
/// could not keep.
void stopSecureStore();

/// The heartbeat: starts when its timer is not running; stops it.
void startPingTimer();
void stopPingTimer();
/// Reply of the heartbeat.
void onPingResponse(const std::optional<std::string>& data, const std::optional<PalveroException>& error);
/// Reply of the "/me" refresh sent with `authToken` while `settingsHash` was held; dropped when that
/// token is no longer the stored one (a logout or another login came first).
void processMeResponse(const std::optional<std::string>& data, const std::optional<PalveroException>& error,
                       const std::string& settingsHash, const std::string& authToken);

}  // namespace palvero::detail
