// Writing user rows, one by one or a page at a time. The connection stays open after a write: list
// pages come in one after another, and reopening the file for each cost four times the page's own
// writes. Logout and the session reset still close it.
#include "cache/UsersRepo.hpp"

#include "cache/DBManager.hpp"
#include "cache/RowValues.hpp"
#include "cache/Tables.hpp"
#include "model/DebugLog.hpp"

namespace palvero::detail {

std::string UsersRepo::createTableQuery() {
    return std::string("CREATE TABLE IF NOT EXISTS ") + std::string(UserTable::TABLE_USERS) + " (" +
           std::string(UserTable::COLUMN_UID) + " TEXT PRIMARY KEY, " + std::string(UserTable::COLUMN_NAME) +
           " TEXT, " + std::string(UserTable::COLUMN_AVATAR) + " TEXT, " +
           std::string(UserTable::COLUMN_LINK) + " TEXT, " + std::string(UserTable::COLUMN_ROLE) + " TEXT, " +
           std::string(UserTable::COLUMN_METADATA) + " TEXT, " + std::string(UserTable::COLUMN_STATUS) +
           " TEXT, " + std::string(UserTable::COLUMN_STATUS_MESSAGE) + " TEXT, " +
           std::string(UserTable::COLUMN_LAST_ACTIVE_AT) + " INTEGER, " +
           std::string(UserTable::COLUMN_TAGS) + " TEXT);";
}

std::string UsersRepo::insertQuery() {
    return "INSERT OR IGNORE INTO " + std::string(UserTable::TABLE_USERS) + " (" +
           columnList({UserTable::COLUMN_UID, UserTable::COLUMN_NAME, UserTable::COLUMN_AVATAR,
                       UserTable::COLUMN_LINK, UserTable::COLUMN_ROLE, UserTable::COLUMN_METADATA,
                       UserTable::COLUMN_STATUS, UserTable::COLUMN_STATUS_MESSAGE,
                       UserTable::COLUMN_LAST_ACTIVE_AT, UserTable::COLUMN_TAGS}) +
           ") VALUES (" + placeholders(10) + ");";
}

std::string UsersRepo::tagsText(const std::vector<std::string>& tags) {
    std::string out = "[";
    for (const auto& tag : tags) {
        if (out.size() > 1) out += ", ";
        out += Json(tag).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return out + "]";
}

sqlite::Values UsersRepo::rowValues(const User& user) {
    return {textOrEmpty(user.uid()),  textOrEmpty(user.name()),          textOrEmpty(user.avatar()),
            textOrEmpty(user.link()), textOrEmpty(user.role()),          compactJsonText(user.metadata()),
            statusText(user),         textOrEmpty(user.statusMessage()), user.lastActiveAt(),
            tagsText(user.tags())};
}

void UsersRepo::insertUser(const User& user) {
    const std::string sql = insertQuery();
    debugLog(sql);
    auto session = DBManager::shared().session();
    try {
        if (session.openDatabase()) session.insert(sql, rowValues(user));
    } catch (const DBError& error) {
        debugLog(error.debugText());
    }
}

void UsersRepo::insertUsers(std::span<const std::shared_ptr<User>> users) {
    const std::string sql = insertQuery();
    debugLog(sql);
    auto session = DBManager::shared().session();
    try {
        if (session.openDatabase()) {
            auto transaction = session.transaction();
            auto statement = session.prepare(sql);
            for (const auto& user : users) {
                if (!user) continue;
                // The row's values live until the step has run; every one is bound anew for the next.
                const sqlite::Values row = rowValues(*user);
                statement.reset();
                statement.bindAllInPlace(row);
                statement.step();
            }
            statement.clearBindings();
            transaction.commit();
        }
    } catch (const DBError& error) {
        debugLog(error.debugText());
    }
}

}  // namespace palvero::detail
