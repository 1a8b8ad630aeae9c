// An owned SQLite connection: opened on a file, configured for WAL and a busy timeout, closed on
// destruction.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;

namespace palvero::detail::sqlite {

class Connection {
  public:
    /// How long a statement waits for a lock another connection (or process) holds.
    static constexpr int kBusyTimeoutMs = 5000;

    /// Opens (creating if needed) the database file at `path` read-write in serialized mode, switches
    /// it to WAL and sets the busy timeout. A file that cannot be opened or is not a database raises
    /// DBError with SQLite's message and result code; nothing stays open then.
    static Connection open(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /// Runs statements that bind nothing (pragmas, BEGIN/COMMIT); raises DBError on failure.
    void execute(std::string_view sql);
    /// Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    /// The connection's message for its last failure.
    std::string errorMessage() const;
    /// Closes now (also done by the destructor). Statements still alive keep the handle as a zombie
    /// until they are finalized, so nothing dangles.
    void close() noexcept;
    bool isOpen() const noexcept { return db_ != nullptr; }
    sqlite3* handle() const noexcept { return db_; }

  private:
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    sqlite3* db_ = nullptr;
};

}  // namespace palvero::detail::sqlite
