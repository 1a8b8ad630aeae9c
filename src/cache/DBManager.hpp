// The library's one connection to the local cache file "PalveroSDK.db" in the host app's documents
// folder, and the operations that run statements on it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cache/DBError.hpp"
#include "cache/sqlite/Connection.hpp"
#include "cache/sqlite/Statement.hpp"
#include "cache/sqlite/Transaction.hpp"
#include "cache/sqlite/Value.hpp"

namespace palvero::detail {

/// Owns the cache connection. The library's threads (host calls, REST replies, the event loop) all
/// reach the cache, so every unit of work runs inside a Session, which holds the manager's lock from
/// the open to the last statement: no thread can close or reopen the connection under another.
class DBManager {
  public:
    static constexpr std::string_view kDatabaseFileName = "PalveroSDK.db";

    /// The cache layer's one instance.
    static DBManager& shared();

    /// Exclusive use of the connection for one unit of work. Statements handed out by `query` must
    /// not outlive the session.
    class Session {
      public:
        Session(Session&&) noexcept = default;
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        /// Makes sure a connection to the cache file is open: true when one is, false when there is
        /// no location for the file. An open connection is kept (it already names the one file).
        /// A file that cannot be opened or is not a database raises DBError; nothing is open then.
        bool openDatabase();
        /// Runs a CREATE statement to completion; raises DBError on failure.
        bool createTable(std::string_view sql);
        /// Runs one INSERT with `values` bound in order. A failure is printed through the debug
        /// gate ("errorrrrrrrrr" and the error) and not raised; answers whether the row was written.
        bool insert(std::string_view sql, const sqlite::Values& values);
        /// Runs one UPDATE; a failure is printed and not raised. Answers whether it ran.
        bool update(std::string_view sql, const sqlite::Values& values);
        /// Prepares a SELECT and binds `values`; the caller steps it. A failure is printed and gives
        /// none.
        std::optional<sqlite::Statement> query(std::string_view sql, const sqlite::Values& values);
        /// Runs one DROP statement; a text holding no statement is quietly skipped, a failure printed.
        void dropTable(std::string_view sql);
        /// True when `table` has a column named exactly `column` (case-sensitive); false otherwise,
        /// also when the table does not exist or no connection is open.
        bool columnExists(std::string_view table, std::string_view column);
        /// Prepares `sql` for repeated runs in this session; raises DBError.
        sqlite::Statement prepare(std::string_view sql);
        /// Begins a transaction on the open connection; raises DBError.
        sqlite::Transaction transaction();
        /// Closes the connection, when one is open.
        void closeDatabase();
        /// True while a connection is open.
        bool isOpen() const;

      private:
        friend class DBManager;
        explicit Session(DBManager& manager);
        sqlite::Connection& connection();
        DBManager* manager_;
        std::unique_lock<std::mutex> lock_;
    };

    /// Takes the lock for one unit of work.
    Session session();

    /// Opens the cache for callers that only need it open (each repository opens by itself too):
    /// Session::openDatabase under the lock for this one call.
    bool openDatabase();

    /// The location of the database file: "PalveroSDK.db" in the host app's documents folder, or none
    /// when the host app names no folder. Computed at its first use and then kept.
    std::optional<std::filesystem::path> databaseFilePath();

    /// Closes the connection and forgets the location, as at process start (shutdown, tests).
    void close();

  private:
    friend struct CacheLayer;
    DBManager() = default;
    std::optional<std::filesystem::path> documentDirectoryLocked();

    std::mutex mutex_;
    // The location handed to the last open.
    std::optional<std::filesystem::path> documentsDirectoryFile_;
    std::optional<sqlite::Connection> connPointer_;
    // Outer optional: computed yet; inner: the location, or none.
    std::optional<std::optional<std::filesystem::path>> documentDirectory_;
};

}  // namespace palvero::detail
