// The cache connection: location, open, and the five kinds of statement run on it.
#include "cache/DBManager.hpp"

#include <sqlite3.h>

#include <system_error>

#include "cache/CacheLayer.hpp"
#include "model/DebugLog.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/LibraryDataFolder.hpp"

namespace palvero::detail {

// Hands out locked sessions on one SQLite connection and runs the cache's statements through them.
// A caller takes a Session, calls openDatabase on it, then runs statements; the lock is released
// when the Session is destroyed. The manager keeps the connection and the file location between
// sessions, so a later openDatabase can reuse both. Single-run helpers log a DBError and answer
// with a plain result, while createTable, prepare and transaction let it reach the caller.
DBManager& DBManager::shared() {
    return cacheLayer().database;
}

DBManager::Session DBManager::session() {
    return Session(*this);
}

bool DBManager::openDatabase() {
    return session().openDatabase();
}

std::optional<std::filesystem::path> DBManager::databaseFilePath() {
    // The mutex is not recursive: a thread that already holds a Session must not call this, nor
    // close() or session().
    std::lock_guard lock(mutex_);
    return documentDirectoryLocked();
}

std::optional<std::filesystem::path> DBManager::documentDirectoryLocked() {
    // A missing folder is remembered as well: once the host app names none, the answer stays none
    // until close() clears it.
    if (!documentDirectory_) {
        std::optional<std::filesystem::path> location;
        const std::filesystem::path folder = HostApp::current().documentsFolder();
        if (!folder.empty()) {
            // A mobile app's documents folder always exists; the desktop stand-in may not yet. A folder
            // the library makes is private; one the host app made keeps the mode it has.
            std::error_code ec;
            if (!std::filesystem::exists(folder, ec)) platform::ensurePrivateFolder(folder);
            location = std::filesystem::absolute(folder, ec) / kDatabaseFileName;
            // Without a usable absolute path the folder is taken as given, so the location still
            // names the folder.
            if (ec) location = folder / kDatabaseFileName;
            debugLog("db path :", location->string());
        }
        documentDirectory_ = std::move(location);
    }
    return *documentDirectory_;
}

void DBManager::close() {
    std::lock_guard lock(mutex_);
    connPointer_.reset();
    documentsDirectoryFile_.reset();
    documentDirectory_.reset();
}

DBManager::Session::Session(DBManager& manager) : manager_(&manager), lock_(manager.mutex_) {}

sqlite::Connection& DBManager::Session::connection() {
    // Reached when a statement is run before openDatabase or after closeDatabase. It turns the
    // mistake into a DBError, which insert, update, query and dropTable log like a failed
    // statement.
    if (!manager_->connPointer_) throw DBError("no open connection", SQLITE_MISUSE);
    return *manager_->connPointer_;
}

bool DBManager::Session::openDatabase() {
    const auto location = manager_->documentDirectoryLocked();
    if (!location) return false;
    if (manager_->connPointer_ && manager_->documentsDirectoryFile_ == location) return true;
    manager_->documentsDirectoryFile_ = location;
    // The old connection goes before the new one is opened. If open raises, connPointer_ is left
    // empty, so the next call tries again although documentsDirectoryFile_ already matches.
    manager_->connPointer_.reset();
    manager_->connPointer_.emplace(sqlite::Connection::open(*location));
    return true;
}

bool DBManager::Session::isOpen() const {
    return manager_->connPointer_.has_value();
}

void DBManager::Session::closeDatabase() {
    // Only the connection goes; the cached location stays, so openDatabase in this same session
    // can open the file again.
    manager_->connPointer_.reset();
}

bool DBManager::Session::createTable(std::string_view sql) {
    sqlite::Statement statement(connection(), sql);
    statement.step();
    return true;
}

bool DBManager::Session::insert(std::string_view sql, const sqlite::Values& values) {
    try {
        sqlite::Statement statement(connection(), sql);
        statement.bindAll(values);
        statement.step();
        // An INSERT OR IGNORE that meets an existing key raises nothing but changes 0 rows, so it
        // answers false without a log line.
        return connection().changes() > 0;
    } catch (const DBError& error) {
        debugLog("errorrrrrrrrr", error.debugText());
        return false;
    }
}

bool DBManager::Session::update(std::string_view sql, const sqlite::Values& values) {
    try {
        sqlite::Statement statement(connection(), sql);
        statement.bindAll(values);
        statement.step();
        // True means the statement ran, even when its WHERE matched no row.
        return true;
    } catch (const DBError& error) {
        debugLog(error.debugText());
        return false;
    }
}

std::optional<sqlite::Statement> DBManager::Session::query(std::string_view sql,
                                                           const sqlite::Values& values) {
    try {
        sqlite::Statement statement(connection(), sql);
        statement.bindAll(values);
        // Only preparing and binding are covered by this catch. Errors while stepping reach the
        // caller, which needs its own try block around the loop.
        return statement;
    } catch (const DBError& error) {
        debugLog(error.debugText());
        return std::nullopt;
    }
}

void DBManager::Session::dropTable(std::string_view sql) {
    try {
        sqlite::Statement statement(connection(), sql);
        if (statement.empty()) return;
        statement.step();
    } catch (const DBError& error) {
        debugLog(error.debugText());
    }
}

bool DBManager::Session::columnExists(std::string_view table, std::string_view column) {
    try {
        // The table-valued form of the pragma takes the table name as a bound value.
        sqlite::Statement statement(connection(), "SELECT name FROM pragma_table_info(?);");
        statement.bindText(1, table);
        while (statement.step()) {
            // Comparing here rather than in SQL keeps the match case-sensitive, although SQLite
            // itself ignores case in column names.
            if (statement.columnText(0) == column) return true;
        }
    } catch (const DBError&) {
    }
    return false;
}

sqlite::Statement DBManager::Session::prepare(std::string_view sql) {
    return sqlite::Statement(connection(), sql);
}

sqlite::Transaction DBManager::Session::transaction() {
    return sqlite::Transaction(connection());
}

}  // namespace palvero::detail
