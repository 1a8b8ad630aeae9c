// Writing and reading the logged-in user's row.
#include "cache/CurrentUserRepo.hpp"

#include "cache/DBManager.hpp"
#include "cache/RowValues.hpp"
#include "cache/Tables.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"

namespace palvero::detail {
namespace {

// Keeps the logged-in user as one row of the local database, converting between a CurrentUser and
// the column values. The statement builders fix the column order, and both the bound value lists
// and the column numbers used for reading depend on it. Reads and updates find their row by the
// user id in SDKUserDefaults, fetched before a database session is taken. A database that does not
// open makes a read answer null and a write do nothing, so callers see no error from it.
std::string text(std::string_view s) {
    return std::string(s);
}

// Turns a DBError from opening into a logged false, so the callers need a single check for both
// ways opening can fail.
bool open(DBManager::Session& session) {
    try {
        return session.openDatabase();
    } catch (const DBError& error) {
        debugLog(error.debugText());
        return false;
    }
}

// An empty list gives an empty text, which getCurrentUser reads back as no tags; "a" and "b" give
// "a,b".
std::string joinedTags(const std::vector<std::string>& tags) {
    std::string out;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) out += ",";
        out += tags[i];
    }
    return out;
}

// Reverses joinedTags: for "a,b" the comma is found at 1, giving "a", then the search restarts at
// 2, finds none and takes "b". An empty text would yield one empty tag, so the caller tests for
// that first.
std::vector<std::string> splitTags(const std::string& joined) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (true) {
        const auto comma = joined.find(',', start);
        // Without a further comma the length is npos - start, still far beyond the text, and
        // substr cuts it at the end.
        tags.push_back(joined.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return tags;
}

// An unset optional equals none of these texts, so a null column and an unknown status both give
// no value.
std::optional<PalveroTypes::UserStatus> statusFromText(const std::optional<std::string>& status) {
    if (status == "online" || status == "available") return PalveroTypes::UserStatus::online;
    if (status == "offline") return PalveroTypes::UserStatus::offline;
    return std::nullopt;
}

// `storedUid` is read before the cache lock is taken: the stored login state has locks of its own.
void updateLocked(DBManager::Session& session, const CurrentUser& user, const std::string& storedUid) {
    const std::string sql = CurrentUserRepo::updateQuery();
    debugLog(sql);
    // The values follow updateQuery's column order; storedUid comes last because it fills the
    // WHERE placeholder. The uid being set may differ from it.
    session.update(sql, {textOrEmpty(user.uid()), textOrEmpty(user.name()), textOrEmpty(user.avatar()),
                         textOrEmpty(user.link()), textOrEmpty(user.role()), compactJsonText(user.metadata()),
                         statusText(user), textOrEmpty(user.statusMessage()), user.lastActiveAt(),
                         joinedTags(user.tags()), storedUid});
}

}  // namespace

// getCurrentUser selects all columns and reads them by position, 0 for the uid to 11 for the tags,
// so reordering them here breaks that reading.
std::string CurrentUserRepo::createTableQuery() {
    return "CREATE TABLE IF NOT EXISTS " + text(CurrentUserTable::TABLE_CURRENT_USER) + " (" +
           text(UserTable::COLUMN_UID) + " TEXT PRIMARY KEY, " + text(UserTable::COLUMN_NAME) + " TEXT, " +
           text(UserTable::COLUMN_AVATAR) + " TEXT, " + text(UserTable::COLUMN_LINK) + " TEXT, " +
           text(UserTable::COLUMN_ROLE) + " TEXT, " + text(UserTable::COLUMN_METADATA) + " TEXT, " +
           text(UserTable::COLUMN_STATUS) + " TEXT, " + text(UserTable::COLUMN_STATUS_MESSAGE) + " TEXT, " +
           text(UserTable::COLUMN_LAST_ACTIVE_AT) + " INTEGER, " + text(CurrentUserTable::COLUMN_JID) +
           " TEXT, " + text(CurrentUserTable::COLUMN_AUTH_TOKEN) + " TEXT, " + text(UserTable::COLUMN_TAGS) +
           " TEXT);";
}

std::string CurrentUserRepo::insertQuery() {
    return "INSERT OR IGNORE INTO " + text(CurrentUserTable::TABLE_CURRENT_USER) + " (" +
           columnList({UserTable::COLUMN_UID, UserTable::COLUMN_NAME, UserTable::COLUMN_AVATAR,
                       UserTable::COLUMN_LINK, UserTable::COLUMN_ROLE, UserTable::COLUMN_METADATA,
                       UserTable::COLUMN_STATUS, UserTable::COLUMN_STATUS_MESSAGE,
                       UserTable::COLUMN_LAST_ACTIVE_AT, CurrentUserTable::COLUMN_JID,
                       CurrentUserTable::COLUMN_AUTH_TOKEN, UserTable::COLUMN_TAGS}) +
           ") VALUES (" + placeholders(12) + ");";
}

// Leaves out the jid and auth token columns, which is how an update preserves them.
std::string CurrentUserRepo::updateQuery() {
    std::string sets;
    for (auto column :
         {UserTable::COLUMN_UID, UserTable::COLUMN_NAME, UserTable::COLUMN_AVATAR, UserTable::COLUMN_LINK,
          UserTable::COLUMN_ROLE, UserTable::COLUMN_METADATA, UserTable::COLUMN_STATUS,
          UserTable::COLUMN_STATUS_MESSAGE, UserTable::COLUMN_LAST_ACTIVE_AT, UserTable::COLUMN_TAGS}) {
        // Puts the separator before every column but the first, so the list reads "a = ?, b = ?"
        // with no trailing comma.
        if (!sets.empty()) sets += ", ";
        sets += text(column) + " = ?";
    }
    return "UPDATE " + text(CurrentUserTable::TABLE_CURRENT_USER) + " SET " + sets + " WHERE " +
           text(UserTable::COLUMN_UID) + " = ?;";
}

std::shared_ptr<CurrentUser> CurrentUserRepo::getCurrentUser() {
    const auto uid = SDKUserDefaults().getUID();
    if (!uid || uid->empty()) return nullptr;
    auto session = DBManager::shared().session();
    if (!open(session)) return nullptr;
    // All columns: a table of an older layout may lack the last one.
    auto rows = session.query("SELECT * FROM " + text(CurrentUserTable::TABLE_CURRENT_USER) + " WHERE " +
                                  text(UserTable::COLUMN_UID) + " = ?;",
                              {*uid});
    if (!rows) return nullptr;
    std::shared_ptr<CurrentUser> found;
    try {
        // The uid is the primary key, so at most one row matches; with none, found stays null.
        while (rows->step()) {
            auto user = std::make_shared<CurrentUser>();
            user->setUid(rows->columnText(0));
            user->setName(rows->columnText(1));
            user->setAvatar(rows->columnText(2));
            user->setLink(rows->columnText(3));
            user->setRole(rows->columnText(4));
            // An empty text is no metadata; a text that is not a JSON object leaves it unset too.
            if (auto metadata = rows->columnText(5); metadata && !metadata->empty()) {
                if (auto parsed = parseJsonText(*metadata); parsed && parsed->is_object())
                    user->setMetadata(*parsed);
            }
            if (auto status = statusFromText(rows->columnText(6))) user->setStatus(*status);
            user->setStatusMessage(rows->columnText(7));
            user->setLastActiveAt(rows->columnDouble(8));
            user->setJid(rows->columnText(9));
            user->setAuthToken(rows->columnText(10));
            std::vector<std::string> tags;
            // Column 11 is read only once the table is known to have it, since CREATE TABLE IF NOT
            // EXISTS adds no column to an existing table.
            if (session.columnExists(CurrentUserTable::TABLE_CURRENT_USER, UserTable::COLUMN_TAGS)) {
                if (auto joined = rows->columnText(11); joined && !joined->empty()) tags = splitTags(*joined);
            }
            user->setTags(std::move(tags));
            found = std::move(user);
        }
    } catch (const DBError& error) {
        // A failure while stepping gives null even if a row was already read.
        debugLog(error.debugText());
        return nullptr;
    }
    return found;
}

// The primary key on the uid is what makes INSERT OR IGNORE skip a user who already has a row;
// that row keeps its old values.
void CurrentUserRepo::insertCurrentUser(const CurrentUser& user) {
    // Decided before this method takes a session, because updateCurrentUser takes its own.
    if (facadeState().read([](const FacadeValues& v) { return v.sessionResetLocally; })) {
        updateCurrentUser(user);
        return;
    }
    auto session = DBManager::shared().session();
    if (!open(session)) return;
    const std::string sql = insertQuery();
    debugLog(sql);
    // The status column always starts as "online"; the auth token stays in the secure store only.
    session.insert(sql, {textOrEmpty(user.uid()), textOrEmpty(user.name()), textOrEmpty(user.avatar()),
                         textOrEmpty(user.link()), textOrEmpty(user.role()), compactJsonText(user.metadata()),
                         std::string("online"), textOrEmpty(user.statusMessage()), user.lastActiveAt(),
                         textOrEmpty(user.jid()), std::string(), joinedTags(user.tags())});
}

void CurrentUserRepo::updateCurrentUser(const CurrentUser& user) {
    // With no stored id the WHERE value is an empty text, so no row with a real uid is changed.
    const std::string storedUid = SDKUserDefaults().getUID().value_or(std::string());
    auto session = DBManager::shared().session();
    if (!open(session)) return;
    updateLocked(session, user, storedUid);
}

}  // namespace palvero::detail
