// The cache manager: location, opening, the five statement kinds, failures printed through the
// debug gate, and one connection shared safely by several threads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "CacheFixture.hpp"
#include "cache/DBManager.hpp"

namespace palvero::detail {
namespace {

// Drives the sessions of the shared DBManager directly, without a repo in between. A session must
// open the database before its statements can work; opening gives false without a folder and
// raises DBError for a corrupt file. After that createTable raises its failures, while insert,
// update, query and dropTable print theirs and go on. The permission tests look at the files on
// disk, and the last test has several threads open, write and close in turn.
class DBManagerTest : public testing::CacheFixture {};

TEST_F(DBManagerTest, OpensTheFileInTheDocumentsFolderOnceAndKeepsOneConnection) {
    ASSERT_TRUE(DBManager::shared().openDatabase());
    clearOutput();
    // Closing the manager makes the next open print the location again; closing through the
    // session, further down, does not.
    DBManager::shared().close();
    auto session = DBManager::shared().session();
    ASSERT_TRUE(session.openDatabase());
    EXPECT_TRUE(std::filesystem::exists(dbPath()));
    // Opening an open connection succeeds and changes nothing.
    ASSERT_TRUE(session.openDatabase());
    EXPECT_TRUE(session.isOpen());
    // The location is computed at the first open and printed once.
    const std::string expected = "db path : " + dbPath().string() + "\n";
    EXPECT_EQ(output(), expected);
    session.closeDatabase();
    EXPECT_FALSE(session.isOpen());
    ASSERT_TRUE(session.openDatabase());
    EXPECT_EQ(output(), expected);
}

// Keeps the permission bits and drops the file type that st_mode also carries, so the result
// compares directly with 0600. If stat fails, the check reports the path and the zeroed struct
// gives 0.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the umask for one test: the cache must be private under a permissive one too.
struct UmaskScope {
    // umask sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so the destructor puts it back even when an ASSERT leaves the test early.
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};

TEST_F(DBManagerTest, TheCacheAndItsJournalsAreReadableByTheUserOnly) {
    // Under 022 a file asked for with 0666 would become 0644 and a folder 0755, so private modes
    // can't come from the mask here.
    UmaskScope umask(022);
    auto session = DBManager::shared().session();
    ASSERT_TRUE(session.openDatabase());
    session.createTable("CREATE TABLE IF NOT EXISTS t (a TEXT)");
    // The write brings the -wal and -shm files into being. They are checked while the session is
    // still open, because SQLite removes them when the last connection closes cleanly.
    ASSERT_TRUE(session.insert("INSERT INTO t (a) VALUES (?)", {std::string("secret")}));

    EXPECT_EQ(modeOf(folder_), 0700u);
    for (const char* name : {"PalveroSDK.db", "PalveroSDK.db-wal", "PalveroSDK.db-shm"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modeOf(folder_ / name), 0600u);
    }
}

TEST_F(DBManagerTest, AHostFolderKeepsItsModeAndAnOlderCacheBecomesPrivate) {
    UmaskScope umask(022);
    std::filesystem::create_directories(folder_);
    ::chmod(folder_.c_str(), 0755);
    // Opening the stream creates an empty file, which SQLite accepts as a new database.
    std::ofstream(dbPath()).flush();
    ::chmod(dbPath().c_str(), 0644);
    ASSERT_TRUE(DBManager::shared().openDatabase());

    // A folder that was already there keeps its mode, unlike the one the cache creates itself; the
    // file is tightened in either case.
    EXPECT_EQ(modeOf(folder_), 0755u);
    EXPECT_EQ(modeOf(dbPath()), 0600u);
}

TEST_F(DBManagerTest, NothingIsPrintedWhileDebugPrintingIsOff) {
    installHost(/*debug=*/false);
    auto session = DBManager::shared().session();
    ASSERT_TRUE(session.openDatabase());
    // The gate covers only the printing: the caller still gets false.
    EXPECT_FALSE(session.insert("INSERT INTO Missing (x) VALUES (?);", {std::string("v")}));
    EXPECT_EQ(output(), "");
}

TEST_F(DBManagerTest, WithoutDocumentsFolderNothingOpens) {
    installHost(/*debug=*/true, /*withFolder=*/false);
    auto session = DBManager::shared().session();
    EXPECT_FALSE(session.openDatabase());
    EXPECT_FALSE(session.isOpen());
    // Without a connection the calls give false or nullopt, so a caller that ignores the result of
    // openDatabase gets no exception here.
    EXPECT_FALSE(session.columnExists("CurrentUser", "uid"));
    EXPECT_FALSE(session.insert("INSERT INTO t (x) VALUES (?);", {std::string("v")}));
    EXPECT_EQ(session.query("SELECT 1;", {}), std::nullopt);
    EXPECT_EQ(output().find("db path"), std::string::npos);
}

TEST_F(DBManagerTest, CorruptFileRaisesAndLeavesNoConnection) {
    std::filesystem::create_directories(folder_);
    std::ofstream(dbPath()) << std::string(8192, '\x7f');
    auto session = DBManager::shared().session();
    // Caught by hand because the error code matters too; FAIL is reached only if nothing was
    // raised.
    try {
        session.openDatabase();
        FAIL() << "a corrupt cache file must not open";
    } catch (const DBError& e) {
        EXPECT_EQ(e.sqliteError(), SQLITE_NOTADB);
    }
    // The handle from the failed attempt is not kept, so a later call can't work on a half-opened
    // database.
    EXPECT_FALSE(session.isOpen());
    // The file is left as it is: the cache is never deleted.
    EXPECT_EQ(std::filesystem::file_size(dbPath()), 8192u);
}

TEST_F(DBManagerTest, StatementKindsAndTheirFailures) {
    auto session = DBManager::shared().session();
    ASSERT_TRUE(session.openDatabase());
    EXPECT_TRUE(session.createTable("CREATE TABLE IF NOT EXISTS T (k TEXT PRIMARY KEY, v TEXT);"));
    // The table exists and the statement has no IF NOT EXISTS, so this raises, unlike failures of
    // the other statement kinds.
    EXPECT_THROW(session.createTable("CREATE TABLE T (k TEXT);"), DBError);
    clearOutput();

    EXPECT_TRUE(session.insert("INSERT OR IGNORE INTO T (k, v) VALUES (?, ?);",
                               {std::string("a"), std::string("1")}));
    // The key "a" is taken, so SQLite ignores the row and reports success with no change. insert
    // still gives false, which therefore means "no row added"; only a real failure prints
    // something.
    EXPECT_FALSE(session.insert("INSERT OR IGNORE INTO T (k, v) VALUES (?, ?);",
                                {std::string("a"), std::string("2")}));
    EXPECT_EQ(output(), "");
    EXPECT_FALSE(
        session.insert("INSERT INTO T (k, nope) VALUES (?, ?);", {std::string("b"), std::string("1")}));
    EXPECT_EQ(output(),
              "errorrrrrrrrr DBError(sqliteMsg: \"table T has no column named nope\", sqliteError: 1)\n");
    clearOutput();

    EXPECT_TRUE(session.update("UPDATE T SET v = ? WHERE k = ?;", {std::string("3"), std::string("a")}));
    EXPECT_FALSE(session.update("UPDATE T SET nope = ?;", {std::string("3")}));
    // The same error line as for an insert, but without the word in front.
    EXPECT_EQ(output(), "DBError(sqliteMsg: \"no such column: nope\", sqliteError: 1)\n");
    clearOutput();

    auto rows = session.query("SELECT v FROM T WHERE k = ?;", {std::string("a")});
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->step());
    EXPECT_EQ(rows->columnText(0), "3");
    // A statement that can't be prepared gives nullopt, while a valid query with no rows gives a
    // result whose first step is false.
    EXPECT_EQ(session.query("SELECT nope FROM T;", {}), std::nullopt);
    EXPECT_EQ(output(), "DBError(sqliteMsg: \"no such column: nope\", sqliteError: 1)\n");
    clearOutput();

    // Blank text is passed over without an error.
    session.dropTable("   ");
    session.dropTable("DROP TABLE IF EXISTS NotThere;");
    EXPECT_EQ(output(), "");
    session.dropTable("DROP TABLE NotThere;");
    EXPECT_EQ(output(), "DBError(sqliteMsg: \"no such table: NotThere\", sqliteError: 1)\n");
}

TEST_F(DBManagerTest, ColumnExistsMatchesExactly) {
    auto session = DBManager::shared().session();
    ASSERT_TRUE(session.openDatabase());
    session.createTable("CREATE TABLE IF NOT EXISTS T (uid TEXT, tags TEXT);");
    struct Case {
        const char* table;
        const char* column;
        bool exists;
    };
    // The comparison is exact: "Tags" doesn't match "tags" although SQLite itself ignores case in
    // names, and "tag" is no prefix match. The table name is looked up as a value, so SQL inside
    // it is just the name of a table that doesn't exist.
    for (const Case& c :
         {Case{"T", "tags", true}, Case{"T", "uid", true}, Case{"T", "Tags", false}, Case{"T", "tag", false},
          Case{"Missing", "tags", false}, Case{"T); DROP TABLE T; --", "tags", false}}) {
        EXPECT_EQ(session.columnExists(c.table, c.column), c.exists) << c.table << "." << c.column;
    }
    EXPECT_TRUE(session.columnExists("T", "uid"));  // the odd table name above changed nothing
}

TEST_F(DBManagerTest, ThreadsShareTheConnectionWhileOthersCloseAndReopen) {
    {
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        session.createTable("CREATE TABLE IF NOT EXISTS T (k TEXT PRIMARY KEY);");
    }
    constexpr int kThreads = 4;
    constexpr int kRows = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied into the thread because the loop variable goes on changing while the threads
        // run.
        threads.emplace_back([t] {
            for (int i = 0; i < kRows; ++i) {
                // A new session for each row, and an open each time, since another thread may have
                // closed the shared connection in the meantime.
                auto session = DBManager::shared().session();
                if (!session.openDatabase()) return;
                // Keys such as "2-17" are unique across the threads, so no insert is refused as a
                // duplicate and a missing row can only be a lost write.
                session.insert("INSERT INTO T (k) VALUES (?);",
                               {std::to_string(t) + "-" + std::to_string(i)});
                // Closing ends only this thread's unit of work; no other thread is using it.
                if (i % 7 == 0) session.closeDatabase();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto session = DBManager::shared().session();
    ASSERT_TRUE(session.openDatabase());
    auto rows = session.query("SELECT COUNT(*) FROM T;", {});
    ASSERT_TRUE(rows && rows->step());
    // 4 threads with 50 rows each must give 200.
    EXPECT_EQ(rows->columnInt64(0), kThreads * kRows);
}

}  // namespace
}  // namespace palvero::detail
