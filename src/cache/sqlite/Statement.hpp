// A prepared statement owned for its lifetime: parameters bound by position, rows stepped, columns
// read, finalized on destruction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cache/sqlite/Value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace palvero::detail::sqlite {

class Connection;

class Statement {
  public:
    /// An empty statement (what a text holding no statement prepares to).
    Statement() = default;
    /// Prepares the first statement of `sql`. Values never go into the text: bind them. Raises DBError
    /// with the connection's message and the result code when the text does not prepare.
    Statement(Connection& connection, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    /// False when the text held no statement (only whitespace or comments).
    bool empty() const noexcept { return stmt_ == nullptr; }

    void bindText(int position, std::string_view text);
    void bindInt64(int position, std::int64_t value);
    void bindDouble(int position, double value);
    void bindNull(int position);
    void bind(int position, const Value& value);
    /// Binds `values` in order from position 1.
    void bindAll(std::span<const Value> values);
    /// The same without copying texts: SQLite reads them where they are, so `values` must stay
    /// unchanged until the statement has run and is bound anew or reset with cleared bindings.
    void bindAllInPlace(std::span<const Value> values);

    /// Runs to the next row: true for a row, false when the statement is done. Any other result
    /// raises DBError with the connection's message and that result code.
    bool step();
    /// Back to before the first row, keeping the bindings (for running it again with new values).
    void reset();
    void clearBindings();

    int columnCount() const;
    bool columnIsNull(int column) const;
    /// The column as UTF-8 text; NULL gives none.
    std::optional<std::string> columnText(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;

    /// The statement's text as prepared: placeholders only, never the bound values.
    std::string_view sql() const noexcept { return sql_; }

  private:
    void check(int rc) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
};

}  // namespace palvero::detail::sqlite
