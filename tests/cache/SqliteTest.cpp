// The RAII layer over SQLite: binding, stepping, errors, transactions, and files that are not
// databases.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <filesystem>

#include <fstream>
#include <limits>

#include "CacheFixture.hpp"
#include "cache/DBError.hpp"
#include "cache/sqlite/Connection.hpp"
#include "cache/sqlite/Statement.hpp"
#include "cache/sqlite/Transaction.hpp"

namespace palvero::detail::sqlite {
namespace {

// Gives each test a scratch folder and opens databases in it, so binding, stepping, errors and
// transactions are checked through Connection, Statement and Transaction without the cache above
// them. Tests that need a table start from openTestDb(), whose table t has a unique text key and
// one column for each other kind of value. Statements are checked by their results, while failures
// are expected as a DBError carrying SQLite's result code.
class SqliteTest : public testing::CacheFixture {
  protected:
    void SetUp() override {
        CacheFixture::SetUp();
        // SQLite creates a missing database file but not its missing parent folders, so the folder
        // has to exist before the first open.
        std::filesystem::create_directories(folder_);
    }
    Connection openTestDb() {
        auto c = Connection::open(folder_ / "test.db");
        c.execute("CREATE TABLE t (k TEXT PRIMARY KEY, i INTEGER, d REAL, n TEXT);");
        return c;
    }
    std::int64_t count(Connection& c) {
        // COUNT(*) yields one row even for an empty table, so step() must return true and zero
        // rows read as 0, not as a missing row.
        Statement s(c, "SELECT COUNT(*) FROM t;");
        EXPECT_TRUE(s.step());
        return s.columnInt64(0);
    }
};

TEST_F(SqliteTest, BoundValuesRoundTripAndStayData) {
    auto c = openTestDb();
    // Texts that would change a statement built by concatenation stay plain values.
    const std::vector<std::string> texts = {"plain",
                                            "it's",
                                            "x'); DROP TABLE t; --",
                                            "\"quoted\"",
                                            "",
                                            std::string("nul\0inside", 10),
                                            "\xc3\xa9t\xc3\xa9"};
    // 9223372036854775807 has no exact double, so a value that passed through floating point on
    // its way in or out would not compare equal.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    for (const auto& text : texts) {
        Statement insert(c, "INSERT INTO t (k, i, d, n) VALUES (?, ?, ?, ?);");
        insert.bindAll(Values{text, big, 12.5, nullptr});
        // False means the statement ran to its end without producing a row, as an INSERT does; a
        // failure would throw instead.
        EXPECT_FALSE(insert.step());
        EXPECT_EQ(insert.sql(), "INSERT INTO t (k, i, d, n) VALUES (?, ?, ?, ?);");
    }
    EXPECT_EQ(count(c), static_cast<std::int64_t>(texts.size()));
    for (const auto& text : texts) {
        Statement select(c, "SELECT k, i, d, n FROM t WHERE k = ?;");
        // Parameters are numbered from 1, while the columns read below are numbered from 0.
        select.bindText(1, text);
        ASSERT_TRUE(select.step()) << text;
        // One key holds ten bytes with a NUL after the third, so a length taken from the
        // terminator would return just "nul" here.
        EXPECT_EQ(select.columnText(0), text);
        EXPECT_EQ(select.columnInt64(1), big);
        EXPECT_EQ(select.columnDouble(2), 12.5);
        EXPECT_TRUE(select.columnIsNull(3));
        // NULL reads as no value, which keeps it apart from the empty text that one of the rows
        // has as its key.
        EXPECT_EQ(select.columnText(3), std::nullopt);
        EXPECT_FALSE(select.step());
    }
}

TEST_F(SqliteTest, FailuresRaiseMessageAndResultCode) {
    auto c = openTestDb();
    try {
        // SQLite resolves column names while preparing, so the constructor throws and no step is
        // needed.
        Statement bad(c, "SELECT nope FROM t;");
        FAIL() << "prepare should fail";
    } catch (const DBError& e) {
        EXPECT_EQ(e.sqliteError(), SQLITE_ERROR);
        EXPECT_EQ(e.sqliteMsg(), "no such column: nope");
        EXPECT_EQ(e.errorDescription(), e.sqliteMsg());
    }
    Statement insert(c, "INSERT INTO t (k) VALUES (?);");
    insert.bindText(1, "same");
    insert.step();
    // The reset makes the statement runnable again and keeps its binding: the next step inserts
    // "same" a second time and hits the key.
    insert.reset();
    try {
        insert.step();
        FAIL() << "second insert should violate the key";
    } catch (const DBError& e) {
        EXPECT_EQ(e.sqliteError(), SQLITE_CONSTRAINT);
        EXPECT_NE(e.sqliteMsg().find("UNIQUE"), std::string::npos);
    }
    EXPECT_THROW(insert.bindText(9, "out of range"), DBError);
}

TEST_F(SqliteTest, TextWithoutStatementIsEmpty) {
    auto c = openTestDb();
    Statement s(c, "  -- nothing\n ");
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.step());
}

TEST_F(SqliteTest, TransactionCommitsOrRollsBack) {
    auto c = openTestDb();
    {
        Transaction tx(c);
        c.execute("INSERT INTO t (k) VALUES ('a');");
    }  // dropped without commit
    EXPECT_EQ(count(c), 0);
    {
        Transaction tx(c);
        Statement s(c, "INSERT INTO t (k) VALUES (?);");
        s.bindText(1, "b");
        s.step();
        // After the commit, the destructor at the end of the block must leave the row in place.
        tx.commit();
    }
    EXPECT_EQ(count(c), 1);
    {
        Transaction tx(c);
        tx.rollback();
        tx.rollback();  // twice is harmless
    }
    // SQLite reports autocommit as non-zero only outside a transaction, so this shows the
    // connection was not left inside one.
    EXPECT_TRUE(sqlite3_get_autocommit(c.handle()));
}

TEST_F(SqliteTest, OpenUsesWalAndRejectsFilesThatAreNotDatabases) {
    {
        auto c = openTestDb();
        Statement mode(c, "PRAGMA journal_mode;");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.columnText(0), "wal");
    }
    const auto garbage = folder_ / "garbage.db";
    // The temporary stream is closed at the end of this statement, so all 4096 bytes are in the
    // file before it is opened.
    std::ofstream(garbage) << std::string(4096, 'x');
    try {
        // SQLite puts off reading a file until it is first used, so open() itself has to touch the
        // content for the error to appear here.
        Connection::open(garbage);
        FAIL() << "a file that is not a database must not open";
    } catch (const DBError& e) {
        EXPECT_EQ(e.sqliteError(), SQLITE_NOTADB);
    }
    try {
        Connection::open(folder_ / "missing-folder" / "x.db");
        FAIL() << "a file in a missing folder cannot be created";
    } catch (const DBError& e) {
        EXPECT_EQ(e.sqliteError(), SQLITE_CANTOPEN);
    }
}

TEST_F(SqliteTest, StatementOutlivingItsConnectionStaysSafe) {
    // The descriptors this process holds on the database file itself.
    const auto openDescriptorsOf = [](const std::filesystem::path& file) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            // The error code overload keeps a descriptor that vanishes during the listing from
            // throwing; its empty path matches nothing.
            std::error_code ec;
            if (std::filesystem::read_symlink(entry.path(), ec) == file) ++count;
        }
        return count;
    };
    // The links under /proc show resolved paths, so the folder is resolved too. The file is
    // appended afterwards because canonical() needs an existing path and the database is not
    // created yet.
    const auto file = std::filesystem::canonical(folder_) / "test.db";
    std::optional<Statement> kept;
    {
        auto c = openTestDb();
        kept.emplace(c, "SELECT 1;");
    }  // the connection closes while the statement lives: it stays open for the statement
    EXPECT_GE(openDescriptorsOf(file), 1);
    kept.reset();  // finalizing the statement afterwards frees the connection and its file
    EXPECT_EQ(openDescriptorsOf(file), 0);
}

}  // namespace
}  // namespace palvero::detail::sqlite
