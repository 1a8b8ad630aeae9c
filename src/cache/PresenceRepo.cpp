// The Presence table's layout.
#include "cache/PresenceRepo.hpp"

#include "cache/UserPresence.hpp"

namespace palvero::detail {

// Builds the CREATE text from the UserPresence name constants, so it names the same table that
// DBHelper drops; running it again is harmless.
std::string PresenceRepo::createTableQuery() {
    return "CREATE TABLE IF NOT EXISTS " + std::string(UserPresence::TABLE_PRESENCE) + " (" +
           std::string(UserPresence::COLUMN_UID) + " TEXT PRIMARY KEY, " +
           std::string(UserPresence::COLUMN_JID) + " TEXT);";
}

}  // namespace palvero::detail
