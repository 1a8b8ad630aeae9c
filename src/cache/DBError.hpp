// The error value of the local cache: SQLite's message and result code of a failed call.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace palvero::detail {

/// A failed SQLite call, raised by the cache's lower layer and caught by the repositories.
class DBError : public std::exception {
  public:
    DBError(std::string sqliteMsg, std::int32_t sqliteError)
        : sqliteMsg_(std::move(sqliteMsg)), sqliteError_(sqliteError) {}

    /// SQLite's message for the failure.
    const std::string& sqliteMsg() const noexcept { return sqliteMsg_; }
    /// SQLite's result code of the failing call.
    std::int32_t sqliteError() const noexcept { return sqliteError_; }
    /// The human-readable description: the message.
    const std::string& errorDescription() const noexcept { return sqliteMsg_; }
    /// One line for the debug output, e.g. `DBError(sqliteMsg: "no such table: X", sqliteError: 1)`.
    std::string debugText() const;

    const char* what() const noexcept override { return sqliteMsg_.c_str(); }

  private:
    std::string sqliteMsg_;
    std::int32_t sqliteError_;
};

}  // namespace palvero::detail
