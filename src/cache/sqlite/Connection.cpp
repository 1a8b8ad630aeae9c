// Opening, configuring and closing a SQLite connection.
#include "cache/sqlite/Connection.hpp"

#include <sqlite3.h>

#include <utility>

#include "cache/DBError.hpp"
#include "cache/sqlite/Statement.hpp"

namespace palvero::detail::sqlite {

Connection Connection::open(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DBError(std::move(message), rc);
    }
    Connection connection(db);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The first statement reads the file header, so a file that is not a database fails here
    // rather than at some later write.
    Statement walMode(connection, "PRAGMA journal_mode=WAL;");
    walMode.step();
    return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

void Connection::execute(std::string_view sql) {
    Statement statement(*this, sql);
    while (statement.step()) {
    }
}

int Connection::changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

std::string Connection::errorMessage() const {
    return db_ ? sqlite3_errmsg(db_) : "no connection";
}

void Connection::close() noexcept {
    if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

}  // namespace palvero::detail::sqlite
