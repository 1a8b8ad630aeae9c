// The table lifecycle. The numbered markers trace a drop in the debug output.
#include "cache/DBHelper.hpp"

#include "cache/ConversationRepo.hpp"
#include "cache/CurrentUserRepo.hpp"
#include "cache/DBManager.hpp"
#include "cache/GroupsRepo.hpp"
#include "cache/PresenceRepo.hpp"
#include "cache/SettingsRepo.hpp"
#include "cache/Tables.hpp"
#include "cache/UserPresence.hpp"
#include "cache/UsersRepo.hpp"
#include "model/DebugLog.hpp"

namespace palvero::detail {
namespace {

// Sets up and removes the cache's tables by running the repositories' CREATE texts, or one DROP
// text per table name, on a single DBManager session. A run that meets no error works through its
// tables in a fixed order and closes the connection while still holding the session's lock. A
// DBError on the way is logged and goes no further.
std::string dropQuery(std::string_view table) {
    return "DROP TABLE IF EXISTS " + std::string(table) + ";";
}

}  // namespace

void DBHelper::createTables() {
    auto session = DBManager::shared().session();
    try {
        if (session.openDatabase()) {
            // The list builds all six texts before the first one runs. No transaction surrounds
            // the loop, so when one CREATE raises, the tables made before it stay.
            for (const auto& sql : {CurrentUserRepo::createTableQuery(), ConversationRepo::createTableQuery(),
                                    GroupsRepo::createTableQuery(), SettingsRepo::createTableQuery(),
                                    UsersRepo::createTableQuery(), PresenceRepo::createTableQuery()}) {
                session.createTable(sql);
            }
            debugLog("created");
        }
    } catch (const DBError& error) {
        debugLog(error.debugText());
        return;
    }
    session.closeDatabase();
}

void DBHelper::dropTables(bool keepCurrentUser) {
    debugLog("47");
    auto session = DBManager::shared().session();
    bool opened = false;
    try {
        opened = session.openDatabase();
    } catch (const DBError& error) {
        debugLog("59");
        debugLog(error.debugText());
        return;
    }
    // dropTable logs its own DBError, so one failed DROP does not stop the later ones. A full drop
    // prints 47 to 58; keepCurrentUser leaves out 49 and 50, no location gives 47, 57, 58, and a
    // failed open gives 47, 59.
    if (opened) {
        debugLog("48");
        if (!keepCurrentUser) {
            debugLog("49");
            session.dropTable(dropQuery(CurrentUserTable::TABLE_CURRENT_USER));
            debugLog("50");
        }
        debugLog("51");
        session.dropTable(dropQuery(ConversationRepo::TABLE_CONVERSATIONS));
        debugLog("52");
        session.dropTable(dropQuery(GroupTable::TABLE_GROUPS));
        debugLog("53");
        session.dropTable(dropQuery(SettingsRepo::TABLE_SETTINGS));
        debugLog("54");
        session.dropTable(dropQuery(UserTable::TABLE_USERS));
        debugLog("55");
        session.dropTable(dropQuery(UserPresence::TABLE_PRESENCE));
        debugLog("56");
    }
    debugLog("57");
    session.closeDatabase();
    debugLog("58");
}

}  // namespace palvero::detail
