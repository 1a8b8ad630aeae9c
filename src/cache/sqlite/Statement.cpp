// Preparing, binding, stepping and reading one SQLite statement.
#include "cache/sqlite/Statement.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "cache/DBError.hpp"
#include "cache/sqlite/Connection.hpp"

namespace palvero::detail::sqlite {

// Turns one SQL text into a prepared SQLite statement and takes it through binding, stepping and
// column reads, raising failures of prepare, bind and step as DBError. The handle in stmt_ is
// owned here, while db_ is borrowed from the Connection and serves for error texts. To run a
// statement again, call reset before binding, since SQLite refuses new bindings in the middle of a
// run. A text that holds no statement leaves stmt_ null: binding a value then raises
// SQLITE_MISUSE, while stepping reports done and column reads give null or zero.
Statement::Statement(Connection& connection, std::string_view sql) : db_(connection.handle()), sql_(sql) {
    if (!db_) throw DBError("no connection", SQLITE_MISUSE);
    // SQLite takes the length as an int. A larger size could turn negative in the cast, which
    // SQLite reads as "up to the terminating zero", and a string_view need not have one.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw DBError("statement text too long", SQLITE_TOOBIG);
    }
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // The message is copied because the next SQLite call on this connection may overwrite it.
        // The finalize belongs here too, as no destructor runs for a constructor that throws.
        std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(std::exchange(stmt_, nullptr));
        throw DBError(std::move(message), rc);
    }
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old statement is finalized before its pointer is overwritten, or it would leak; the
        // self-assignment test keeps this from destroying the statement being moved.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        sql_ = std::move(other.sql_);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) throw DBError(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc), rc);
}

void Statement::bindText(int position, std::string_view text) {
    if (empty()) throw DBError("no statement to bind", SQLITE_MISUSE);
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's view may end
    // right after.
    check(sqlite3_bind_text64(stmt_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindInt64(int position, std::int64_t value) {
    if (empty()) throw DBError("no statement to bind", SQLITE_MISUSE);
    check(sqlite3_bind_int64(stmt_, position, value));
}

void Statement::bindDouble(int position, double value) {
    if (empty()) throw DBError("no statement to bind", SQLITE_MISUSE);
    check(sqlite3_bind_double(stmt_, position, value));
}

void Statement::bindNull(int position) {
    if (empty()) throw DBError("no statement to bind", SQLITE_MISUSE);
    check(sqlite3_bind_null(stmt_, position));
}

void Statement::bind(int position, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                bindNull(position);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                bindInt64(position, v);
            } else if constexpr (std::is_same_v<T, double>) {
                bindDouble(position, v);
            } else {
                // Of Value's four alternatives only the text is left here; a new alternative would
                // also land in this branch.
                bindText(position, v);
            }
        },
        value);
}

void Statement::bindAll(std::span<const Value> values) {
    int position = 1;
    for (const auto& value : values) bind(position++, value);
}

void Statement::bindAllInPlace(std::span<const Value> values) {
    if (empty()) throw DBError("no statement to bind", SQLITE_MISUSE);
    int position = 1;
    for (const auto& value : values) {
        // SQLITE_STATIC hands over the bare pointer without a copy. Numbers and nulls have no
        // buffer to share, so they go through bind.
        if (const auto* text = std::get_if<std::string>(&value))
            check(
                sqlite3_bind_text64(stmt_, position, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8));
        else
            bind(position, value);
        ++position;
    }
}

bool Statement::step() {
    if (empty()) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Taken before the reset, which can set the connection's message itself.
    std::string message = sqlite3_errmsg(db_);
    // Leave the statement ready for a reset; the error code of the step is the one reported.
    sqlite3_reset(stmt_);
    throw DBError(std::move(message), rc);
}

void Statement::reset() {
    // sqlite3_reset returns the last step's error again; step has already raised it, so the result
    // is dropped.
    if (stmt_) sqlite3_reset(stmt_);
}

void Statement::clearBindings() {
    if (stmt_) sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

bool Statement::columnIsNull(int column) const {
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::optional<std::string> Statement::columnText(int column) const {
    if (columnIsNull(column)) return std::nullopt;
    // The text is fetched before its size: this call may convert the column to UTF-8, and the byte
    // count must be that of the converted text. Building from the size keeps zero bytes inside the
    // text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (!text) return std::string();
    return std::string(text, static_cast<std::size_t>(size));
}

std::int64_t Statement::columnInt64(int column) const {
    // A NULL column also reads as 0 here; columnIsNull tells the two apart.
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

double Statement::columnDouble(int column) const {
    return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0;
}

}  // namespace palvero::detail::sqlite
