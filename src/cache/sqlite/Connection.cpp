// Opening, configuring and closing a SQLite connection.
#include "cache/sqlite/Connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "cache/DBError.hpp"
#include "cache/sqlite/Statement.hpp"

namespace palvero::detail::sqlite {
namespace {

// Leaves a file of this user readable by this user only; a missing file or someone else's is left.
void makePrivate(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(file.c_str(), st.st_mode & 0700);
}

// SQLite makes a new database file with the umask's mode and its journal, WAL and shared-memory
// files with the database file's mode. The cache holds the user's contacts and settings, so the
// database is made (or left) at mode 0600 before SQLite opens it, and journals from before follow.
// An existing file is never opened here: closing a descriptor of a file drops every POSIX lock this
// process holds on it, also those of a SQLite connection still open on it. Only a file that does not
// exist yet (O_EXCL), which no connection can hold, is made.
void prepareDatabaseFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    makePrivate(path);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) makePrivate(path.string() + suffix);
}

}  // namespace

Connection Connection::open(const std::filesystem::path& path) {
    prepareDatabaseFile(path);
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
