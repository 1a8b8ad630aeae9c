// Creating and dropping the six tables of the local cache.
#pragma once

namespace palvero::detail {

class DBHelper {
  public:
    /// Creates every table that does not exist yet (before a login and when a stored login is
    /// restored). Failures are printed, never raised.
    static void createTables();
    /// Drops every table, sparing the logged-in user's row when `keepCurrentUser` (a session reset).
    static void dropTables(bool keepCurrentUser);
};

}  // namespace palvero::detail
