// Creating and dropping the tables: layouts, idempotence, the kept current-user row, the markers.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "CacheFixture.hpp"
#include "cache/DBHelper.hpp"
#include "cache/UsersRepo.hpp"

namespace palvero::detail {
namespace {

// Checks table creation and dropping by asking SQLite for the resulting schema and by comparing
// the printed text. Creation leaves tables that exist as they are, rows included, and the flag of
// dropTables decides whether CurrentUser stays. The helpers each take a session of their own, so
// they can be called between the DBHelper calls, which close the connection when done. Tests that
// compare whole outputs clear the captured text just before the call in question.
class DBHelperTest : public testing::CacheFixture {
  protected:
    std::vector<std::string> columns(const std::string& table) {
        std::vector<std::string> out;
        auto session = DBManager::shared().session();
        if (!session.openDatabase()) return out;
        auto q = session.query("SELECT name, type, pk FROM pragma_table_info(?);", {table});
        while (q && q->step()) {
            out.push_back(*q->columnText(0) + " " + *q->columnText(1) + (q->columnInt64(2) ? " PK" : ""));
        }
        return out;
    }
    // createTable runs whatever statement it gets, so inserts go through here too; a failing
    // statement raises DBError and ends the test.
    void exec(const std::string& sql) {
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        session.createTable(sql);
    }
    // -1 marks a failed query, so a missing table differs from an empty one, which gives 0. The
    // name is joined into the text because SQLite can't bind a table name.
    std::int64_t count(const std::string& table) {
        auto session = DBManager::shared().session();
        session.openDatabase();
        auto q = session.query("SELECT COUNT(*) FROM " + table + ";", {});
        return q && q->step() ? q->columnInt64(0) : -1;
    }
};

TEST_F(DBHelperTest, CreatesTheSixTablesWithTheirLayouts) {
    DBHelper::createTables();
    // createTables leaves no open connection behind.
    EXPECT_FALSE(DBManager::shared().session().isOpen());
    using V = std::vector<std::string>;
    EXPECT_EQ(columns("CurrentUser"), (V{"uid TEXT PK", "name TEXT", "avatar TEXT", "link TEXT", "role TEXT",
                                         "metadata TEXT", "status TEXT", "statusMessage TEXT",
                                         "lastActiveAt INTEGER", "jid TEXT", "authToken TEXT", "tags TEXT"}));
    EXPECT_EQ(columns("Users"),
              (V{"uid TEXT PK", "name TEXT", "avatar TEXT", "link TEXT", "role TEXT", "metadata TEXT",
                 "status TEXT", "statusMessage TEXT", "lastActiveAt INTEGER", "tags TEXT"}));
    EXPECT_EQ(columns("Groups"), (V{"guid TEXT PK", "name TEXT", "type TEXT", "icon TEXT", "description TEXT",
                                    "password TEXT", "owner TEXT", "metadata TEXT", "hasJoined INTEGER",
                                    "createdAt INTEGER", "updatedAt INTEGER", "groupIdentity TEXT"}));
    EXPECT_EQ(columns("Settings"), (V{"Settings TEXT PK", "RawData TEXT"}));
    EXPECT_EQ(columns("Presence"), (V{"uid TEXT PK", "jid TEXT"}));
    EXPECT_EQ(columns("Conversations"),
              (V{"id INTEGER PK", "muid TEXT", "sender TEXT", "receiver TEXT", "type TEXT",
                 "receiverType TEXT", "message TEXT", "sentAt TEXT", "metadata TEXT", "status TEXT",
                 "category TEXT", "senderUid TEXT"}));
    EXPECT_NE(output().find("created\n"), std::string::npos);

    exec("INSERT INTO Users (uid) VALUES ('kept');");
    clearOutput();
    // A second run must neither fail on the existing tables nor empty them: the row 'kept' is
    // still counted below.
    DBHelper::createTables();
    EXPECT_EQ(output(), "created\n");
    EXPECT_EQ(count("Users"), 1);
}

// An existing table gets no new columns, so readers of CurrentUser must accept a row from a
// shorter layout.
TEST_F(DBHelperTest, AnOlderCurrentUserLayoutIsLeftAsItIs) {
    exec("CREATE TABLE CurrentUser (uid TEXT PRIMARY KEY, name TEXT);");
    DBHelper::createTables();
    EXPECT_EQ(columns("CurrentUser"), (std::vector<std::string>{"uid TEXT PK", "name TEXT"}));
}

TEST_F(DBHelperTest, DropPrintsItsMarkersAndSparesTheCurrentUserOnRequest) {
    {
        // Opening now gets the line with the database path printed before the output is cleared,
        // so that only the markers are left to compare.
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
    }
    clearOutput();
    DBHelper::dropTables(false);  // no tables at all: quiet
    EXPECT_EQ(output(), "47\n48\n49\n50\n51\n52\n53\n54\n55\n56\n57\n58\n");

    DBHelper::createTables();
    exec("INSERT INTO CurrentUser (uid) VALUES ('me');");
    exec("INSERT INTO Users (uid) VALUES ('other');");
    clearOutput();
    DBHelper::dropTables(true);
    // Against the full run above, 49 and 50 are absent when the current user is kept.
    EXPECT_EQ(output(), "47\n48\n51\n52\n53\n54\n55\n56\n57\n58\n");
    EXPECT_FALSE(DBManager::shared().session().isOpen());
    EXPECT_EQ(count("CurrentUser"), 1);
    EXPECT_TRUE(columns("Users").empty());
    // Users comes back empty because it was dropped, while CurrentUser still has its row.
    DBHelper::createTables();
    EXPECT_EQ(count("CurrentUser"), 1);
    EXPECT_EQ(count("Users"), 0);

    DBHelper::dropTables(false);
    EXPECT_TRUE(columns("CurrentUser").empty());
}

TEST_F(DBHelperTest, WithoutFolderOrWithACorruptFileTheLibraryGoesOn) {
    // Without a documents folder no connection opens: creating prints nothing, and dropping prints
    // just the markers that don't depend on one.
    installHost(/*debug=*/true, /*withFolder=*/false);
    DBHelper::createTables();
    EXPECT_EQ(output(), "");
    DBHelper::dropTables(false);
    EXPECT_EQ(output(), "47\n57\n58\n");

    installHost(/*debug=*/true);
    DBManager::shared().close();
    // A file stream doesn't create folders, so the folder must exist before the corrupt file is
    // written.
    std::filesystem::create_directories(folder_);
    std::ofstream(dbPath()) << std::string(4096, 'z');
    clearOutput();
    EXPECT_NO_THROW(DBHelper::createTables());
    EXPECT_NE(output().find("sqliteError: 26"), std::string::npos);
    EXPECT_EQ(output().find("created"), std::string::npos);
    clearOutput();
    EXPECT_NO_THROW(DBHelper::dropTables(false));
    // Six characters cover exactly the first two markers, 47 and 59; the error text that follows
    // is checked on its own.
    EXPECT_EQ(output().substr(0, 6), "47\n59\n");
    EXPECT_NE(output().find("sqliteError: 26"), std::string::npos);
}

TEST_F(DBHelperTest, DropsAndCreatesRaceSafelyWithPageWrites) {
    // Printing is off because the statements meet missing tables again and again in this race.
    installHost(/*debug=*/false);
    DBHelper::createTables();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int page = 0; page < 40; ++page) {
            std::vector<std::shared_ptr<User>> users;
            for (int i = 0; i < 20; ++i) {
                users.push_back(std::make_shared<User>(std::to_string(page) + "-" + std::to_string(i), "N"));
            }
            // The table may be gone at this moment. The failure has to stay inside insertUsers,
            // since an exception leaving the thread function would end the whole process.
            UsersRepo().insertUsers(users);
        }
        stop = true;
    });
    // Ends after 200 rounds or once the writer is done, whichever comes first; stop is atomic
    // because both threads use it.
    for (int round = 0; round < 200 && !stop; ++round) {
        DBHelper::dropTables(false);
        DBHelper::createTables();
    }
    writer.join();
    // Whatever interleaving happened, the file is sound and every table is there.
    DBHelper::createTables();
    // How many rows survive depends on the timing, so only the existence of the table is checked:
    // a missing one would give -1.
    EXPECT_GE(count("Users"), 0);
    EXPECT_GE(count("CurrentUser"), 0);
}

}  // namespace
}  // namespace palvero::detail
