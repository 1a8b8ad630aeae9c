// The Conversations table's layout.
#include "cache/ConversationRepo.hpp"

namespace palvero::detail {

// Builds the SQL text that creates the Conversations table; IF NOT EXISTS leaves a table that is
// already there as it is, whatever its columns.
std::string ConversationRepo::createTableQuery() {
    return "CREATE TABLE IF NOT EXISTS " + std::string(TABLE_CONVERSATIONS) +
           " (id INTEGER PRIMARY KEY, muid TEXT, sender TEXT, receiver TEXT, type TEXT, receiverType TEXT, "
           "message TEXT, sentAt TEXT, metadata TEXT, status TEXT, category TEXT, senderUid TEXT);";
}

}  // namespace palvero::detail
