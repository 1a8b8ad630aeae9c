// The CurrentUser table: the logged-in user as one row, written at login and refresh, read wherever
// the library needs the logged-in user and holds no copy of it.
#pragma once

#include <memory>
#include <string>

#include "palvero/model/CurrentUser.hpp"

namespace palvero::detail {

class CurrentUserRepo {
  public:
    /// The CREATE statement of the CurrentUser table.
    static std::string createTableQuery();
    /// The INSERT OR IGNORE of the user's row; twelve placeholders.
    static std::string insertQuery();
    /// The UPDATE of the stored user's row; ten placeholders for the values, one for the stored uid.
    static std::string updateQuery();

    /// The row of the stored user id as last written, or none (no stored id, no row, no cache).
    std::shared_ptr<CurrentUser> getCurrentUser();
    /// Writes the user's row unless one with its uid exists. While a session reset is pending it
    /// updates the stored user's row instead. The auth token is never written into the cache.
    void insertCurrentUser(const CurrentUser& user);
    /// Rewrites the row of the stored user id with the user's values, keeping its jid and token.
    void updateCurrentUser(const CurrentUser& user);
};

}  // namespace palvero::detail
