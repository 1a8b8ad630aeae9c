// The Users table: row values, first row kept, pages in one transaction, failures printed only.
#include <gtest/gtest.h>

#include <fstream>

#include "CacheFixture.hpp"
#include "cache/DBHelper.hpp"
#include "cache/UsersRepo.hpp"

namespace palvero::detail {
namespace {

// Runs UsersRepo against a real database file and reads the rows back with plain SQL, so that what
// is stored is checked and not what the repo reports. Helpers and repo reach the same database
// through DBManager::shared(), whose connection can stay open between calls; a test that needs a
// fresh open has to close it first.
class UsersRepoTest : public testing::CacheFixture {
  protected:
    void createTable() {
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        session.createTable(UsersRepo::createTableQuery());
        session.closeDatabase();
    }
    struct Row {
        std::string name, metadata, status, tags;
        double lastActiveAt = 0;
    };
    // No value stands for a failed open, a failed query or an unknown uid alike. The four text
    // columns are dereferenced unchecked, so they must not be NULL; a user without metadata is
    // expected to have empty text there.
    std::optional<Row> row(const std::string& uid) {
        auto session = DBManager::shared().session();
        if (!session.openDatabase()) return std::nullopt;
        auto q = session.query("SELECT name, metadata, status, tags, lastActiveAt FROM Users WHERE uid = ?;",
                               {uid});
        if (!q || !q->step()) return std::nullopt;
        return Row{*q->columnText(0), *q->columnText(1), *q->columnText(2), *q->columnText(3),
                   q->columnDouble(4)};
    }
    // Returns -1 on failure, so that a database that cannot be read is not mistaken for an empty
    // table.
    std::int64_t rowCount() {
        auto session = DBManager::shared().session();
        if (!session.openDatabase()) return -1;
        auto q = session.query("SELECT COUNT(*) FROM Users;", {});
        return q && q->step() ? q->columnInt64(0) : -1;
    }
    static std::shared_ptr<User> user(std::string uid) { return std::make_shared<User>(std::move(uid), "N"); }
};

TEST_F(UsersRepoTest, RowValuesAsStored) {
    createTable();
    auto plain = user("plain");
    auto full = user("full");
    full->setStatus(User::UserStatus::available);
    full->setTags({"a", "say \"hi\"", "c"});
    full->setMetadata(Json{{"k", 1}, {"s", "it's"}});
    full->setLastActiveAt(12.4);
    auto offline = user("off");
    offline->setStatus(User::UserStatus::offline);
    UsersRepo repo;
    for (const auto& u : {plain, full, offline}) repo.insertUser(*u);

    auto p = row("plain");
    ASSERT_TRUE(p);
    // No status was set on this user, so "offline" is what an untouched one is stored with.
    EXPECT_EQ(p->status, "offline");
    EXPECT_EQ(p->tags, "[]");
    EXPECT_EQ(p->metadata, "");
    auto f = row("full");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->status, "available");
    // Tags are separated by a comma and a space, while the metadata below is compact JSON; both
    // texts are compared character by character.
    EXPECT_EQ(f->tags, R"(["a", "say \"hi\"", "c"])");
    EXPECT_EQ(f->metadata, R"({"k":1,"s":"it's"})");
    // The 12.4 set above comes back as 12.0: the fraction of a second is not stored.
    EXPECT_EQ(f->lastActiveAt, 12.0);
    EXPECT_EQ(row("off")->status, "offline");
}

TEST_F(UsersRepoTest, FirstRowIsKeptAndTheConnectionStaysOpenForTheNextWrite) {
    createTable();
    UsersRepo repo;
    repo.insertUser(User("u1", "first"));
    repo.insertUser(User("u1", "second"));
    EXPECT_TRUE(DBManager::shared().session().isOpen());
    EXPECT_EQ(row("u1")->name, "first");
    // Dropping the tables (logout, the session reset) closes it.
    DBHelper::dropTables(false);
    EXPECT_FALSE(DBManager::shared().session().isOpen());
}

TEST_F(UsersRepoTest, PrintedStatementCarriesPlaceholdersOnly) {
    createTable();
    // Drops what creating the table printed, since the comparison below covers the whole output.
    clearOutput();
    UsersRepo().insertUser(User("secret-uid-7", "Secret Name"));
    EXPECT_EQ(output(), UsersRepo::insertQuery() + "\n");
    EXPECT_EQ(output().find("secret-uid-7"), std::string::npos);
}

TEST_F(UsersRepoTest, PageIsWrittenInOneTransaction) {
    createTable();
    std::vector<std::shared_ptr<User>> page;
    for (int i = 0; i < 100; ++i) page.push_back(user("u" + std::to_string(i)));
    // A null entry in a page is skipped and does not end it, as the user after it shows no error
    // either.
    page.push_back(nullptr);
    auto again = user("u0");
    again->setName("later");
    page.push_back(again);
    UsersRepo().insertUsers(page);
    EXPECT_TRUE(DBManager::shared().session().isOpen());
    // Of 102 entries, the null is skipped and the second "u0" is ignored, which leaves u0 to u99.
    EXPECT_EQ(rowCount(), 100);
    EXPECT_EQ(row("u0")->name, "N");
}

TEST_F(UsersRepoTest, FailuresArePrintedAndNeverRaised) {
    // No table: the page's statement does not prepare, nothing is written.
    {
        auto session = DBManager::shared().session();
        // Opening without createTable() leaves a database that has no Users table.
        ASSERT_TRUE(session.openDatabase());
    }
    std::vector<std::shared_ptr<User>> page{user("a"), user("b")};
    clearOutput();
    EXPECT_NO_THROW(UsersRepo().insertUsers(page));
    EXPECT_NE(output().find("no such table: Users"), std::string::npos);
    EXPECT_NO_THROW(UsersRepo().insertUser(User("a", "A")));

    // A corrupt file: the open fails, the library goes on.
    DBManager::shared().close();
    // The connection was closed first, so the next insert has to open the file again and meets
    // these bytes instead of a database.
    std::ofstream(dbPath(), std::ios::trunc) << std::string(4096, '#');
    clearOutput();
    EXPECT_NO_THROW(UsersRepo().insertUser(User("a", "A")));
    EXPECT_NO_THROW(UsersRepo().insertUsers(page));
    // 26 is SQLite's SQLITE_NOTADB.
    EXPECT_NE(output().find("sqliteError: 26"), std::string::npos);
    EXPECT_FALSE(DBManager::shared().session().isOpen());
}

TEST_F(UsersRepoTest, FailureInsideAPageWritesNoneOfIt) {
    createTable();
    {
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        // The trigger makes the insert of uid "bad" fail while other rows pass, which puts the
        // failure in the middle of a page.
        session.createTable(
            "CREATE TRIGGER refuse BEFORE INSERT ON Users WHEN NEW.uid = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    std::vector<std::shared_ptr<User>> page{user("a"), user("bad"), user("c")};
    clearOutput();
    UsersRepo().insertUsers(page);
    EXPECT_NE(output().find("refused"), std::string::npos);
    // "a" was inserted before "bad" failed, so a count of 0 and not 1 shows that the page was
    // rolled back.
    EXPECT_EQ(rowCount(), 0);
    // A second page succeeds only if the failed one did not leave its transaction open on the
    // shared connection.
    UsersRepo().insertUsers(std::vector<std::shared_ptr<User>>{user("a"), user("c")});
    EXPECT_EQ(rowCount(), 2);
}

}  // namespace
}  // namespace palvero::detail
