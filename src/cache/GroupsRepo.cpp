// Writing group rows and their joined mark.
#include "cache/GroupsRepo.hpp"

#include "cache/DBManager.hpp"
#include "cache/RowValues.hpp"
#include "cache/Tables.hpp"
#include "model/DebugLog.hpp"

namespace palvero::detail {
namespace {

// Turns Group objects into rows of the Groups table, updates their joined mark and reads back the
// guids of the joined ones. Inserts pass through rowValues, which either gives a complete row in
// the column order of insertQuery or refuses the group. Each database operation takes its own
// DBManager session and opens the cache in it first. An existing row is left as it is by an
// insert, so its joined mark changes through updateHasJoined.
std::string text(std::string_view s) {
    return std::string(s);
}

std::string joinedText(bool hasJoined) {
    // The mark is stored as text although its column is declared INTEGER; SQLite keeps text there
    // that does not look like a number. Writers and the reader must all use this function, since a
    // search for 1 would not find "true".
    return hasJoined ? "true" : "false";
}

// Opens the cache for one unit of work; false (with the error printed) when there is none.
bool open(DBManager::Session& session) {
    try {
        return session.openDatabase();
    } catch (const DBError& error) {
        debugLog(error.debugText());
        return false;
    }
}

}  // namespace

std::string GroupsRepo::createTableQuery() {
    return "CREATE TABLE IF NOT EXISTS " + text(GroupTable::TABLE_GROUPS) + " (" +
           text(GroupTable::COLUMN_GUID) + " TEXT PRIMARY KEY, " + text(GroupTable::COLUMN_NAME) + " TEXT, " +
           text(GroupTable::COLUMN_GROUP_TYPE) + " TEXT, " + text(GroupTable::COLUMN_ICON) + " TEXT, " +
           text(GroupTable::COLUMN_DESCRIPTION) + " TEXT, " + text(GroupTable::COLUMN_PASSWORD) + " TEXT, " +
           text(GroupTable::COLUMN_OWNER) + " TEXT, " + text(GroupTable::COLUMN_METADATA) + " TEXT, " +
           text(GroupTable::COLUMN_HAS_JOINED) + " INTEGER, " + text(GroupTable::COLUMN_CREATED_AT) +
           " INTEGER, " + text(GroupTable::COLUMN_UPDATED_AT) + " INTEGER, " +
           text(GroupTable::COLUMN_IDENTITY) + " TEXT);";
}

std::string GroupsRepo::insertQuery() {
    // The column order here, the count of 10 and the order of values in rowValues must change
    // together, because values are bound by position. The updatedAt and groupIdentity columns are
    // not listed and stay NULL in new rows.
    return "INSERT OR IGNORE INTO " + text(GroupTable::TABLE_GROUPS) + " (" +
           columnList({GroupTable::COLUMN_GUID, GroupTable::COLUMN_NAME, GroupTable::COLUMN_GROUP_TYPE,
                       GroupTable::COLUMN_ICON, GroupTable::COLUMN_DESCRIPTION, GroupTable::COLUMN_PASSWORD,
                       GroupTable::COLUMN_OWNER, GroupTable::COLUMN_METADATA, GroupTable::COLUMN_HAS_JOINED,
                       GroupTable::COLUMN_CREATED_AT}) +
           ") VALUES (" + placeholders(10) + ");";
}

std::string GroupsRepo::updateHasJoinedQuery() {
    // NOCASE folds the 26 ASCII letters only, the same case rule as LIKE, while '%' and '_' in a
    // guid stay plain characters.
    return "UPDATE " + text(GroupTable::TABLE_GROUPS) + " SET " + text(GroupTable::COLUMN_HAS_JOINED) +
           " = ? WHERE " + text(GroupTable::COLUMN_GUID) + " = ? COLLATE NOCASE;";
}

std::string GroupsRepo::metadataText(const std::optional<Json>& metadata) {
    // An unset value, a JSON value that is not an object and an empty object all give the same
    // text.
    if (!metadata || !metadata->is_object() || metadata->empty()) return "[:]";
    std::string out = "[";
    for (const auto& [key, value] : metadata->items()) {
        // The size is 1 while only the bracket has been written, so no comma precedes the first
        // pair: {"a":1,"b":"x"} becomes ["a": 1, "b": "x"].
        if (out.size() > 1) out += ", ";
        // Dumping the key as JSON adds its quotes and escapes. The replace handler substitutes
        // invalid UTF-8 instead of throwing, so odd metadata does not keep a group from being
        // stored.
        out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ": ";
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return out + "]";
}

std::optional<sqlite::Values> GroupsRepo::rowValues(const Group& group) {
    // The guid is the primary key, and groupType is dereferenced below, so both are checked before
    // any value is built. Other unset texts become empty text rather than NULL.
    if (group.guid().empty() || !group.groupType()) return std::nullopt;
    return sqlite::Values{group.guid(),
                          textOrEmpty(group.name()),
                          std::string(toString(*group.groupType())),
                          textOrEmpty(group.icon()),
                          textOrEmpty(group.groupDescription()),
                          std::string(),  // a group's password is never kept
                          textOrEmpty(group.owner()),
                          metadataText(group.metadata()),
                          joinedText(group.hasJoined()),
                          static_cast<std::int64_t>(group.createdAt())};
}

void GroupsRepo::insertGroup(const Group& group) {
    const std::string sql = insertQuery();
    debugLog(sql);
    auto values = rowValues(group);
    // The row is checked before the session is taken, so a group that cannot be stored neither
    // waits for the lock nor opens the cache.
    if (!values) {
        debugLog("group not cached: no guid or no known group type");
        return;
    }
    auto session = DBManager::shared().session();
    if (open(session)) session.insert(sql, *values);
}

void GroupsRepo::insertGroups(std::span<const std::shared_ptr<Group>> groups) {
    const std::string sql = insertQuery();
    debugLog(sql);
    auto session = DBManager::shared().session();
    if (!open(session)) return;
    try {
        // One transaction covers the whole page. Any DBError leaves the block before commit, and
        // the statement, declared later, is destroyed before the transaction is.
        auto transaction = session.transaction();
        auto statement = session.prepare(sql);
        for (const auto& group : groups) {
            if (!group) continue;
            auto values = rowValues(*group);
            if (!values) {
                debugLog("group not cached: no guid or no known group type");
                continue;
            }
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // each round resets before it binds.
            statement.reset();
            statement.bindAll(*values);
            statement.step();
        }
        transaction.commit();
    } catch (const DBError& error) {
        debugLog(error.debugText());
    }
}

void GroupsRepo::updateHasJoined(const Group& group) {
    const std::string sql = updateHasJoinedQuery();
    debugLog(sql);
    auto session = DBManager::shared().session();
    // A guid with no stored row changes nothing; no row is added for it.
    if (open(session)) session.update(sql, {joinedText(group.hasJoined()), group.guid()});
}

std::optional<std::vector<std::string>> GroupsRepo::joinedGroupGuids() {
    // With a TEXT primary key the table still has a separate rowid that grows as rows are added,
    // which gives the stored order.
    const std::string sql = "SELECT " + text(GroupTable::COLUMN_GUID) + " FROM " +
                            text(GroupTable::TABLE_GROUPS) + " WHERE " + text(GroupTable::COLUMN_HAS_JOINED) +
                            " = ? ORDER BY rowid;";
    auto session = DBManager::shared().session();
    if (!open(session)) return std::nullopt;
    // The statement is declared after the session and so is destroyed first, while the lock is
    // still held.
    auto statement = session.query(sql, {joinedText(true)});
    if (!statement) return std::nullopt;
    std::vector<std::string> guids;
    try {
        while (statement->step())
            if (auto guid = statement->columnText(0)) guids.push_back(std::move(*guid));
    } catch (const DBError& error) {
        debugLog(error.debugText());
        // Guids read before the error are dropped, so a caller never takes a partial list for the
        // full one. An empty list means that no group is marked joined.
        return std::nullopt;
    }
    return guids;
}

}  // namespace palvero::detail
