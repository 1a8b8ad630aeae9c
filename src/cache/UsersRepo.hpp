// The Users table: users of fetched user lists, written and never read back.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "cache/sqlite/Value.hpp"
#include "palvero/model/User.hpp"

namespace palvero::detail {

class UsersRepo {
  public:
    /// The CREATE statement of the Users table.
    static std::string createTableQuery();
    /// The INSERT OR IGNORE of one user row; ten placeholders.
    static std::string insertQuery();
    /// The ten bound values of `user`'s row, in column order.
    static sqlite::Values rowValues(const User& user);
    /// The printable list text of the tags: `["a", "b"]`, `[]` for none.
    static std::string tagsText(const std::vector<std::string>& tags);

    /// Stores one user; a user already stored keeps its row. Failures are printed, never raised.
    void insertUser(const User& user);
    /// Stores the users of one list page in one transaction (null entries are skipped). A failure
    /// is printed and leaves none of the page's rows written.
    void insertUsers(std::span<const std::shared_ptr<User>> users);
};

}  // namespace palvero::detail
