// Writing one list page of 100 users (and of 100 groups) into the cache: through the repositories,
// and through bare prepared statements in one transaction on a connection kept open. Wall time: the
// cost is the journal's fsync waits, which CPU time does not see.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cache/DBManager.hpp"
#include "cache/GroupsRepo.hpp"
#include "cache/Tables.hpp"
#include "cache/UsersRepo.hpp"
#include "palvero/config/HostApp.hpp"

namespace {

using namespace palvero;
using namespace palvero::detail;

// Times three ways of storing the same rows, for users and again for groups: a page in one
// repository call, a repository call per row, and direct SQLite statements. Each benchmark first
// makes a CacheFolder, which points the process-wide database manager at a temporary folder and
// creates both tables that the later steps rely on. In every iteration the clock is stopped while
// the table is emptied and new entities are built, so only the writing is timed. Item rates count
// rows, which makes the three forms directly comparable.
constexpr int kPageSize = 100;

// A documents folder of its own, with the tables made, for the life of one benchmark.
class CacheFolder {
  public:
    // Installs the folder as the host's documents folder before the first session opens, then
    // creates the tables and closes again. It throws when the database can't be opened, so no
    // benchmark runs without its tables.
    CacheFolder() {
        // The process id keeps two runs at the same time apart. Benchmarks of one process share
        // the path, so whatever is left there is removed first.
        folder_ = std::filesystem::temp_directory_path() / ("palvero-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        HostApp app;
        app.setDocumentsFolder(folder_);
        HostApp::install(std::move(app));
        // The manager outlives each folder, so a connection from an earlier benchmark is closed
        // before opening under the new one.
        DBManager::shared().close();
        auto session = DBManager::shared().session();
        if (!session.openDatabase()) throw std::runtime_error("no cache location");
        session.createTable(UsersRepo::createTableQuery());
        session.createTable(GroupsRepo::createTableQuery());
        session.closeDatabase();
    }
    // Closes the connection before deleting the files beneath it.
    ~CacheFolder() {
        DBManager::shared().close();
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path dbPath() const { return folder_ / DBManager::kDatabaseFileName; }
    // Empties a table between pages. The connection is left as the repository under test left it
    // (both repositories keep it open from one page to the next).
    void clear(std::string_view table) {
        auto session = DBManager::shared().session();
        // Has to be read before openDatabase, after which the earlier state can't be told.
        const bool wasOpen = session.isOpen();
        session.openDatabase();
        // The table name is joined into the text because SQL parameters can stand for values but
        // not for identifiers.
        session.update("DELETE FROM " + std::string(table) + ";", {});
        if (!wasOpen) session.closeDatabase();
    }

  private:
    std::filesystem::path folder_;
};

// The uid holds page and row, as in "user-4-17", so no two pages share a uid and each insert
// brings new keys.
std::vector<std::shared_ptr<User>> userPage(int page) {
    std::vector<std::shared_ptr<User>> users;
    for (int i = 0; i < kPageSize; ++i) {
        auto user = std::make_shared<User>("user-" + std::to_string(page) + "-" + std::to_string(i), "Name");
        user->setAvatar("https://example.test/a.png");
        user->setRole("default");
        user->setMetadata(Json{{"team", "blue"}, {"level", i}});
        user->setStatus(User::UserStatus::online);
        user->setLastActiveAt(1700000000 + i);
        user->setTags({"a", "b"});
        users.push_back(std::move(user));
    }
    return users;
}

// Built like userPage, with guids unique across pages. Joined alternates by row, so half of the
// 100 groups have it set.
std::vector<std::shared_ptr<Group>> groupPage(int page) {
    std::vector<std::shared_ptr<Group>> groups;
    for (int i = 0; i < kPageSize; ++i) {
        auto group = std::make_shared<Group>("group-" + std::to_string(page) + "-" + std::to_string(i),
                                             "Name", Group::GroupType::public_, std::nullopt,
                                             "https://example.test/i.png", "A group of the benchmark");
        group->setOwner("owner");
        group->setMetadata(Json{{"topic", "bench"}, {"rank", i}});
        group->setCreatedAt(1700000000 + i);
        group->setHasJoined(i % 2 == 0);
        groups.push_back(std::move(group));
    }
    return groups;
}

// Accepts the three codes that mean success: OK from most calls, DONE from a finished step and ROW
// from a step with a result. The message is that of the connection's latest failure, so check must
// come directly after the call it tests.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The same rows with the C API alone: one open connection, one statement, one transaction per page.
void bareInsert(sqlite3* db, const std::string& sql, const std::vector<sqlite::Values>& rows) {
    // IMMEDIATE takes the write lock now instead of at the first insert, so waiting for another
    // writer happens here.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db);
    for (const auto& row : rows) {
        // SQLite numbers parameters from 1. The values of a row must be in the order of the
        // parameters in `sql`, which is why callers take both from the same repository class.
        int position = 1;
        for (const auto& value : row) {
            if (const auto* text = std::get_if<std::string>(&value)) {
                // SQLITE_STATIC makes SQLite use the string's own bytes without a copy. That holds
                // because `rows` belongs to the caller and stays unchanged until this function
                // returns.
                sqlite3_bind_text(stmt, position, text->data(), static_cast<int>(text->size()),
                                  SQLITE_STATIC);
            } else if (const auto* number = std::get_if<double>(&value)) {
                sqlite3_bind_double(stmt, position, *number);
            } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
                sqlite3_bind_int64(stmt, position, *integer);
            } else {
                // Whatever is neither text, double nor 64-bit integer is stored as NULL.
                sqlite3_bind_null(stmt, position);
            }
            ++position;
        }
        check(sqlite3_step(stmt), db);
        // A stepped statement must be reset before it can be bound again. Reset keeps the old
        // bindings, so each row has to fill every position or it would repeat a value of the row
        // before.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // One commit covers all rows, so the page pays for a single commit and not for one per row.
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
}

// Opens the file that CacheFolder has already filled with tables; this function makes none. The
// caller owns the connection and closes it.
sqlite3* openBare(const CacheFolder& folder) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(folder.dbPath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          db);
    // Waits up to five seconds for a lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr), db);
    return db;
}

// Hands the whole page to one insertUsers call. The page number rises with each iteration, so uids
// stay new even though the table is emptied.
void BM_UsersPage_Repository(benchmark::State& state) {
    CacheFolder folder;
    int page = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.clear(UserTable::TABLE_USERS);
        auto users = userPage(page++);
        state.ResumeTiming();
        UsersRepo().insertUsers(users);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_UsersPage_Repository)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Writes the same page through 100 separate insertUser calls on one repository object, to set
// beside the single call above.
void BM_UsersPage_RepositoryRowByRow(benchmark::State& state) {
    CacheFolder folder;
    int page = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.clear(UserTable::TABLE_USERS);
        auto users = userPage(page++);
        state.ResumeTiming();
        UsersRepo repo;
        for (const auto& user : users) repo.insertUser(*user);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_UsersPage_RepositoryRowByRow)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Works on its own connection and never calls folder.clear, so the manager's connection stays
// closed as the CacheFolder constructor left it.
void BM_UsersPage_BareStatements(benchmark::State& state) {
    CacheFolder folder;
    sqlite3* db = openBare(folder);
    const std::string sql = UsersRepo::insertQuery();
    int page = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Runs as its own transaction and is complete before the clock starts again.
        check(sqlite3_exec(db, "DELETE FROM Users;", nullptr, nullptr, nullptr), db);
        auto users = userPage(page++);
        state.ResumeTiming();
        // Turning the entities into values is part of the work in both forms.
        std::vector<sqlite::Values> rows;
        rows.reserve(users.size());
        for (const auto& user : users) rows.push_back(UsersRepo::rowValues(*user));
        bareInsert(db, sql, rows);
    }
    // Must come before the function ends, when the destructor of `folder` deletes the database
    // file.
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_UsersPage_BareStatements)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The group counterpart of the users benchmark, through static repository functions, so no
// repository object is made in the timed part.
void BM_GroupsPage_Repository(benchmark::State& state) {
    CacheFolder folder;
    int page = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.clear(GroupTable::TABLE_GROUPS);
        auto groups = groupPage(page++);
        state.ResumeTiming();
        GroupsRepo::insertGroups(groups);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_GroupsPage_Repository)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GroupsPage_RepositoryRowByRow(benchmark::State& state) {
    CacheFolder folder;
    int page = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.clear(GroupTable::TABLE_GROUPS);
        auto groups = groupPage(page++);
        state.ResumeTiming();
        for (const auto& group : groups) GroupsRepo::insertGroup(*group);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_GroupsPage_RepositoryRowByRow)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Follows the bare users form step by step, with the query and the row values both from
// GroupsRepo.
void BM_GroupsPage_BareStatements(benchmark::State& state) {
    CacheFolder folder;
    sqlite3* db = openBare(folder);
    const std::string sql = GroupsRepo::insertQuery();
    int page = 0;
    for (auto _ : state) {
        state.PauseTiming();
        check(sqlite3_exec(db, "DELETE FROM Groups;", nullptr, nullptr, nullptr), db);
        auto groups = groupPage(page++);
        state.ResumeTiming();
        std::vector<sqlite::Values> rows;
        rows.reserve(groups.size());
        // The result is dereferenced here, so it must hold values for every group that groupPage
        // makes.
        for (const auto& group : groups) rows.push_back(*GroupsRepo::rowValues(*group));
        bareInsert(db, sql, rows);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_GroupsPage_BareStatements)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
