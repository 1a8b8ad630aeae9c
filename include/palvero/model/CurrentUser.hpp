// The logged-in user: a User that also holds the login identifiers the service hands out with it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/User.hpp"

// Members the library uses on itself and keeps out of the shared library's interface.
#define PALVERO_CURRENT_USER_INTERNAL __attribute__((visibility("hidden")))

namespace palvero {

/// The logged-in user. The host app sees it as a User; its credentials stay inside the library and
/// its debug text does not show them.
class PALVERO_EXPORT CurrentUser : public User {
  public:
    /// A logged-in user with every value absent.
    CurrentUser();
    /// With the given uid and name; everything else as in CurrentUser().
    CurrentUser(std::string uid, std::string name);
    /// The full constructor of User.
    CurrentUser(std::string uid, std::string name, std::string avatar, std::string link, std::string role,
                const std::map<std::string, std::string>& metadata, UserStatus status,
                std::string statusMessage, double lastActiveAt, std::vector<std::string> tags);
    ~CurrentUser() override;

    /// The user's auth token (internal to the library).
    PALVERO_CURRENT_USER_INTERNAL const std::optional<std::string>& authToken() const;
    /// Sets authToken().
    PALVERO_CURRENT_USER_INTERNAL void setAuthToken(std::optional<std::string> authToken);
    /// The user's identity on the realtime channel (internal to the library).
    PALVERO_CURRENT_USER_INTERNAL const std::optional<std::string>& jid() const;
    /// Sets jid().
    PALVERO_CURRENT_USER_INTERNAL void setJid(std::optional<std::string> jid);
    /// The realtime token of the login reply (internal to the library; the caller stores it).
    PALVERO_CURRENT_USER_INTERNAL const std::optional<std::string>& jwt() const;
    /// Sets the realtime token (internal to the library).
    PALVERO_CURRENT_USER_INTERNAL void setJwt(std::optional<std::string> jwt);
    /// The user's password on the realtime channel (internal to the library).
    PALVERO_CURRENT_USER_INTERNAL const std::optional<std::string>& password() const;
    /// Sets password().
    PALVERO_CURRENT_USER_INTERNAL void setPassword(std::optional<std::string> password);

    /// Reads the user object of a login reply, its realtime token ("jwt") included; stores nothing.
    /// A dictionary that cannot be read gives "ERROR_JSON_EXCEPTION". Never throws.
    PALVERO_CURRENT_USER_INTERNAL static Result<std::shared_ptr<CurrentUser>> currentUserFromJSON(
        const Json& dictionary);

  private:
    std::optional<std::string> authToken_;
    std::optional<std::string> jid_;
    std::optional<std::string> jwt_;
    std::optional<std::string> password_;
};

}  // namespace palvero
