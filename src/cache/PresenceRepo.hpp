// The Presence table: created and dropped with the others, never written or read.
#pragma once

#include <string>

namespace palvero::detail {

class PresenceRepo {
  public:
    /// The CREATE statement of the Presence table.
    static std::string createTableQuery();
};

}  // namespace palvero::detail
