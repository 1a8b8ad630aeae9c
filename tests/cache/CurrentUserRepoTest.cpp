// The logged-in user's row: the stored uid decides, rows read back by the agreed rules, an insert
// never changes a row, a pending reset turns it into an update, and the token stays out of the file.
#include <gtest/gtest.h>

#include <fstream>

#include "CacheFixture.hpp"
#include "cache/CurrentUserRepo.hpp"
#include "cache/DBHelper.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/SecureStore.hpp"
#include "platform/SecureStoreMemory.hpp"

namespace palvero::detail {
namespace {

// Runs CurrentUserRepo against a real SQLite file. Rows go in through the repo or by plain SQL and
// are read back the other way where a test needs to see what is stored, so the write rules and the
// read rules are checked apart. Two values outside the database steer the repo: the uid in
// SDKUserDefaults picks the row for reads and updates, and sessionResetLocally in the facade state
// turns an insert into an update. Both are process-wide, so they are reset around each test, and
// the stores behind them are replaced by in-memory ones.
class CurrentUserRepoTest : public testing::CacheFixture {
  protected:
    // The output is cleared last because createTables prints a line of its own, and
    // InsertKeepsTheRowAndKeepsTheTokenOut compares the whole output with two statements.
    void SetUp() override {
        CacheFixture::SetUp();
        platform::useInMemoryKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        facadeState().reset();
        DBHelper::createTables();
        clearOutput();
    }
    // A reset flag left set here would turn the inserts of a later test into updates, so the
    // facade state goes back first, then the stores, and the base fixture last.
    void TearDown() override {
        facadeState().reset();
        platform::resetKeyValueSuites();
        platform::setKeyValueSuiteOpener(nullptr);
        platform::setSecureStore(nullptr);
        CacheFixture::TearDown();
    }
    // The value goes through a temporary SDKUserDefaults and is still found by the repo later, so
    // it lives in the key-value suite and not in the object. nullopt stands for no uid.
    static void storeUid(std::optional<std::string> uid) {
        SDKUserDefaults().setString(SDKUserDefaults::KEY_UID, uid);
    }
    // While this is true, insertCurrentUser changes the row of the stored uid and adds none.
    static void setResetPending(bool pending) {
        facadeState().update([&](FacadeValues& v) { v.sessionResetLocally = pending; });
    }
    // Writes a row as an older or foreign writer might have left it.
    void putRow(const sqlite::Values& values) {
        // The table is emptied first, so a loop can put the same uid again without meeting the
        // primary key. The insert names no columns, so the caller must give twelve values in table
        // order: uid, name, avatar, link, role, metadata, status, statusMessage, lastActiveAt,
        // jid, authToken, tags.
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        session.update("DELETE FROM CurrentUser;", {});
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its next
        // check.
        ASSERT_TRUE(
            session.insert("INSERT INTO CurrentUser VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);", values));
    }
    // Reads past the repo, to see the columns as they are stored. An empty vector means no such
    // row or a failed query; otherwise the index is the table order, so row[6] is the status,
    // row[9] the jid, row[10] the token and row[11] the tags.
    std::vector<std::optional<std::string>> storedRow(const std::string& uid) {
        std::vector<std::optional<std::string>> out;
        auto session = DBManager::shared().session();
        session.openDatabase();
        auto q = session.query("SELECT * FROM CurrentUser WHERE uid = ?;", {uid});
        if (q && q->step()) {
            for (int i = 0; i < q->columnCount(); ++i) out.push_back(q->columnText(i));
        }
        return out;
    }
    // Status and token are chosen to differ from what an insert stores: offline becomes online,
    // and the token becomes an empty text. The quote in the metadata would break a statement that
    // had its values pasted into the text.
    static CurrentUser makeUser(std::string uid) {
        CurrentUser user;
        user.setUid(std::move(uid));
        user.setName("Me");
        user.setAvatar("a.png");
        user.setLink("l");
        user.setRole("r");
        user.setMetadata(Json{{"k", "it's"}});
        user.setStatus(User::UserStatus::offline);
        user.setStatusMessage("busy");
        user.setLastActiveAt(1700000000);
        user.setTags({"x", "y"});
        user.setJid("me@chat");
        user.setAuthToken("TOKEN-NEVER-IN-FILE");
        return user;
    }
};

// The row "me" is there from the first step on; only the stored uid changes. No uid, an empty one
// and one without a row each give nullptr, and the insert itself needs no stored uid.
TEST_F(CurrentUserRepoTest, TheStoredUidDecides) {
    CurrentUserRepo repo;
    repo.insertCurrentUser(makeUser("me"));
    EXPECT_EQ(repo.getCurrentUser(), nullptr);  // no uid stored
    storeUid("");
    EXPECT_EQ(repo.getCurrentUser(), nullptr);
    storeUid("other");
    EXPECT_EQ(repo.getCurrentUser(), nullptr);
    storeUid("me");
    auto user = repo.getCurrentUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->uid(), "me");
    EXPECT_EQ(user->name(), "Me");
    EXPECT_EQ(user->avatar(), "a.png");
    EXPECT_EQ(user->link(), "l");
    EXPECT_EQ(user->role(), "r");
    EXPECT_EQ(user->metadata(), (Json{{"k", "it's"}}));
    EXPECT_EQ(user->status(), User::UserStatus::online) << "an insert always stores online";
    EXPECT_EQ(user->statusMessage(), "busy");
    EXPECT_EQ(user->lastActiveAt(), 1700000000);
    EXPECT_EQ(user->tags(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(user->jid(), "me@chat");
    // The user was inserted with a token, but the column holds an empty text, and that is what
    // comes back.
    EXPECT_EQ(user->authToken(), "");
}

TEST_F(CurrentUserRepoTest, RowsReadBackByTheRules) {
    storeUid("me");
    struct Case {
        const char* label;
        sqlite::Value metadata, status, lastActiveAt, tags;
        std::optional<Json> expectedMetadata;
        std::optional<User::UserStatus> expectedStatus;  // none: left unset
        double expectedLastActiveAt;
        std::vector<std::string> expectedTags;
    };
    const std::vector<Case> cases = {
        {"available",
         std::string(""),
         std::string("available"),
         12.5,
         std::string("a,b,,c"),
         std::nullopt,
         User::UserStatus::online,
         13,
         {"a", "b", "", "c"}},
        {"offline",
         std::string("{}"),
         std::string("offline"),
         -12.5,
         std::string(""),
         Json::object(),
         User::UserStatus::offline,
         -13,
         {}},
        {"array metadata",
         std::string("[1]"),
         std::string("Online"),
         12.4,
         std::string("solo"),
         std::nullopt,
         std::nullopt,
         12,
         {"solo"}},
        {"broken metadata", std::string("{nope"), nullptr, 0.0, nullptr, std::nullopt, std::nullopt, 0, {}},
    };
    for (const auto& c : cases) {
        putRow({std::string("me"), std::string("Me"), nullptr, std::string("l"), std::string("r"), c.metadata,
                c.status, std::string("m"), c.lastActiveAt, std::string("j"), std::string("legacy"), c.tags});
        auto user = CurrentUserRepo().getCurrentUser();
        ASSERT_NE(user, nullptr) << c.label;
        EXPECT_EQ(user->metadata(), c.expectedMetadata) << c.label;
        EXPECT_EQ(user->isStatusSet(), c.expectedStatus.has_value()) << c.label;
        if (c.expectedStatus) {
            EXPECT_EQ(user->status(), *c.expectedStatus) << c.label;
        }
        EXPECT_EQ(user->lastActiveAt(), c.expectedLastActiveAt) << c.label;
        EXPECT_EQ(user->tags(), c.expectedTags) << c.label;
        // The fields after the metadata are read even when it is broken.
        EXPECT_EQ(user->statusMessage(), "m") << c.label;
        EXPECT_EQ(user->jid(), "j") << c.label;
        EXPECT_EQ(user->authToken(), "legacy") << c.label << ": an older row's token is still read";
        EXPECT_EQ(user->avatar(), std::nullopt) << c.label << ": NULL reads as unset";
    }
}

TEST_F(CurrentUserRepoTest, AnOlderLayoutWithoutTagsReadsWithNoTags) {
    // SetUp has already made the twelve-column table, and false drops CurrentUser as well, which
    // frees the name for the eleven-column layout below.
    DBHelper::dropTables(false);
    {
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        session.createTable(
            "CREATE TABLE CurrentUser (uid TEXT PRIMARY KEY, name TEXT, avatar TEXT, link TEXT, role TEXT, "
            "metadata TEXT, status TEXT, statusMessage TEXT, lastActiveAt INTEGER, jid TEXT, authToken "
            "TEXT);");
        // The columns not named here stay NULL, so the read must cope with those as well as with
        // the absent tags column.
        session.insert("INSERT INTO CurrentUser (uid, name, status) VALUES (?, ?, ?);",
                       {std::string("me"), std::string("Old"), std::string("online")});
    }
    storeUid("me");
    auto user = CurrentUserRepo().getCurrentUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->name(), "Old");
    EXPECT_TRUE(user->tags().empty());
    // Writes fail on that layout; the failure is printed and goes no further.
    clearOutput();
    EXPECT_NO_THROW(CurrentUserRepo().insertCurrentUser(makeUser("new")));
    // This is the start of the line a failed insert prints, so it shows that the statement was
    // tried and refused, not skipped.
    EXPECT_NE(output().find("errorrrrrrrrr"), std::string::npos);
}

TEST_F(CurrentUserRepoTest, InsertKeepsTheRowAndKeepsTheTokenOut) {
    CurrentUserRepo repo;
    repo.insertCurrentUser(makeUser("me"));
    auto changed = makeUser("me");
    changed.setName("Changed");
    // Same uid, other name: the primary key is taken, so the first row stays and "Changed" is
    // dropped without an error.
    repo.insertCurrentUser(changed);
    auto row = storedRow("me");
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(row[1], "Me");
    EXPECT_EQ(row[5], R"({"k":"it's"})");
    EXPECT_EQ(row[6], "online");
    EXPECT_EQ(row[9], "me@chat");
    EXPECT_EQ(row[10], "");
    EXPECT_EQ(row[11], "x,y");
    // The printed statements carry placeholders only.
    EXPECT_EQ(output(), CurrentUserRepo::insertQuery() + "\n" + CurrentUserRepo::insertQuery() + "\n");
    // The row lives in the database file or its write-ahead log: look at both.
    std::string bytes;
    // In write-ahead logging a fresh commit can sit in the -wal file until a checkpoint moves it,
    // so the main file alone might not hold the row yet.
    for (const auto& path : {dbPath(), std::filesystem::path(dbPath().string() + "-wal")}) {
        std::ifstream file(path, std::ios::binary);
        // A file that can't be opened adds no bytes, so a missing log is no failure here.
        bytes.append(std::istreambuf_iterator<char>(file), {});
    }
    // Proves that the search can find row data at all; without it the token check below would also
    // pass on empty bytes.
    EXPECT_NE(bytes.find("me@chat"), std::string::npos) << "the row itself is in the files";
    EXPECT_EQ(bytes.find("TOKEN-NEVER-IN-FILE"), std::string::npos);
}

TEST_F(CurrentUserRepoTest, UpdateRewritesTheStoredUsersRowOnly) {
    // jid and token get values of their own, so that the checks below can tell a kept column from
    // a rewritten one.
    putRow({std::string("me"), std::string("Me"), std::string(""), std::string(""), std::string(""),
            std::string(""), std::string("online"), std::string(""), 1.0, std::string("jid-kept"),
            std::string("token-kept"), std::string("")});
    CurrentUserRepo repo;
    auto update = makeUser("me");
    update.setName("New");
    // An update stores the status as given, "available", where a plain insert would store
    // "online".
    update.setStatus(User::UserStatus::available);
    update.setJid("ignored");

    repo.updateCurrentUser(update);  // no uid stored: no row changes
    EXPECT_EQ(storedRow("me")[1], "Me");

    storeUid("me");
    // The same call as before, now with a stored uid, rewrites name, status and tags but leaves
    // jid and authToken alone.
    repo.updateCurrentUser(update);
    auto row = storedRow("me");
    EXPECT_EQ(row[1], "New");
    EXPECT_EQ(row[6], "available");
    EXPECT_EQ(row[9], "jid-kept");
    EXPECT_EQ(row[10], "token-kept");
    EXPECT_EQ(row[11], "x,y");
    EXPECT_EQ(output().find("New"), std::string::npos);
}

TEST_F(CurrentUserRepoTest, PendingResetTurnsTheInsertIntoAnUpdate) {
    putRow({std::string("me"), std::string("Me"), std::string(""), std::string(""), std::string(""),
            std::string(""), std::string("online"), std::string(""), 1.0, std::string("jid-kept"),
            std::string("token-kept"), std::string("")});
    setResetPending(true);
    CurrentUserRepo repo;
    auto again = makeUser("me");
    again.setName("Relogged");
    again.setStatus(User::UserStatus::offline);
    repo.insertCurrentUser(again);  // no uid stored: nothing changes, nothing is added
    EXPECT_EQ(storedRow("me")[1], "Me");
    // With the flag set, even a uid that has no row yet is not added.
    repo.insertCurrentUser(makeUser("someone-else"));
    EXPECT_TRUE(storedRow("someone-else").empty());

    storeUid("me");
    // The update path shows in the result: the status is stored as offline, and jid and token keep
    // their old values although the user carries others.
    repo.insertCurrentUser(again);
    auto row = storedRow("me");
    EXPECT_EQ(row[1], "Relogged");
    EXPECT_EQ(row[6], "offline");
    EXPECT_EQ(row[9], "jid-kept");
    EXPECT_EQ(row[10], "token-kept");
}

TEST_F(CurrentUserRepoTest, ACorruptFileGivesNoUserAndNoFailure) {
    storeUid("me");
    // Closed first, so that the next call has to open the file again and reads the overwritten
    // bytes.
    DBManager::shared().close();
    // The temporary stream is flushed and closed at the end of this statement, before the repo
    // looks at the file. A run of q is no SQLite header, which gives error 26, "not a database".
    std::ofstream(dbPath(), std::ios::trunc) << std::string(4096, 'q');
    CurrentUserRepo repo;
    EXPECT_EQ(repo.getCurrentUser(), nullptr);
    // Opening such a file raises DBError in the session, so each repo call has to catch it, print
    // it and return.
    EXPECT_NO_THROW(repo.insertCurrentUser(makeUser("me")));
    EXPECT_NO_THROW(repo.updateCurrentUser(makeUser("me")));
    EXPECT_NE(output().find("sqliteError: 26"), std::string::npos);
}

}  // namespace
}  // namespace palvero::detail
