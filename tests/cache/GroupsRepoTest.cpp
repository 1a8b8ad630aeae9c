// The Groups table: row values, first row kept, the joined mark matched exactly but for ASCII case,
// pages in one transaction.
#include <gtest/gtest.h>

#include <algorithm>

#include "CacheFixture.hpp"
#include "cache/GroupsRepo.hpp"

namespace palvero::detail {
namespace {

using GroupType = Group::GroupType;

// Checks what GroupsRepo writes to the Groups table by reading the rows back with plain SQL,
// including the SQLite type of a value where that matters. The repo functions are static and take
// their own sessions, so the tests share nothing but the database file and the captured output.
// Single inserts, the joined mark and whole pages are covered, each with input that must be passed
// over or refused.
class GroupsRepoTest : public testing::CacheFixture {
  protected:
    // Only the Groups table is made, from the repo's own statement. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        CacheFixture::SetUp();
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        session.createTable(GroupsRepo::createTableQuery());
    }
    // The typeof fields exist because SQLite lets a value keep a type other than the declared one,
    // and the text "true" differs from the number 1.
    struct Row {
        std::string name, type, password, metadata, hasJoined, hasJoinedType;
        std::int64_t createdAt = 0;
        std::string createdAtType;
    };
    // Gives nullopt when the guid has no row. The selected text columns must not be NULL, since
    // each is taken out of its optional directly.
    std::optional<Row> row(const std::string& guid) {
        auto session = DBManager::shared().session();
        session.openDatabase();
        auto q = session.query(
            "SELECT name, type, password, metadata, hasJoined, typeof(hasJoined), createdAt, "
            "typeof(createdAt) "
            "FROM Groups WHERE guid = ?;",
            {guid});
        if (!q || !q->step()) return std::nullopt;
        return Row{*q->columnText(0), *q->columnText(1), *q->columnText(2), *q->columnText(3),
                   *q->columnText(4), *q->columnText(5), q->columnInt64(6), *q->columnText(7)};
    }
    // -1 tells a failed query from an empty table.
    std::int64_t rowCount() {
        auto session = DBManager::shared().session();
        session.openDatabase();
        auto q = session.query("SELECT COUNT(*) FROM Groups;", {});
        return q && q->step() ? q->columnInt64(0) : -1;
    }
    static std::shared_ptr<Group> group(std::string guid, GroupType type = GroupType::public_) {
        return std::make_shared<Group>(std::move(guid), "G", type, std::nullopt);
    }
};

TEST_F(GroupsRepoTest, RowValuesAsStored) {
    // A password is given on purpose: the row must have an empty text in its place.
    auto secret = std::make_shared<Group>("pw", "Locked", GroupType::password, std::string("hunter2"));
    secret->setHasJoined(true);
    secret->setCreatedAt(1700000000);
    secret->setMetadata(Json{{"k", "v"}, {"n", 2}});
    GroupsRepo::insertGroup(*secret);
    GroupsRepo::insertGroup(*group("plain", GroupType::private_));

    auto s = row("pw");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, "password");
    EXPECT_EQ(s->password, "");
    // The metadata is written in a bracket notation that is not JSON, and a group without metadata
    // gets "[:]", so a JSON parser can't read this column back.
    EXPECT_EQ(s->metadata, R"(["k": "v", "n": 2])");
    // hasJoined is stored as the word "true" or "false"; a word can't be turned into a number, so
    // SQLite keeps it as text.
    EXPECT_EQ(s->hasJoined, "true");
    EXPECT_EQ(s->hasJoinedType, "text");
    EXPECT_EQ(s->createdAt, 1700000000);
    EXPECT_EQ(s->createdAtType, "integer");
    auto p = row("plain");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, "private");
    EXPECT_EQ(p->metadata, "[:]");
    EXPECT_EQ(p->hasJoined, "false");
}

// The guid is the key: a second insert leaves the first row unchanged, so the name stays "G".
TEST_F(GroupsRepoTest, FirstRowIsKeptAndUnsoundGroupsAreSkipped) {
    auto first = group("g1");
    auto second = group("g1");
    second->setName("later");
    GroupsRepo::insertGroup(*first);
    GroupsRepo::insertGroup(*second);
    EXPECT_EQ(row("g1")->name, "G");
    GroupsRepo::insertGroup(Group());  // no guid, no type
    // This one has a guid but no type, which is enough to be skipped; the group above lacked both.
    Group untyped;
    untyped.setGuid("untyped");
    GroupsRepo::insertGroup(untyped);
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(GroupsRepoTest, JoinedMarkMatchesTheGuidExactlyButForAsciiCase) {
    // The guids hold the wildcards of LIKE: as a pattern "g_1" would also hit "gx1", and "g%"
    // would hit every guid that starts with g. The cases show that both signs count as plain
    // characters.
    const std::vector<std::string> stored = {"g_1", "gx1", "g%", "gabc", "Grp", "\xc3\xa9t\xc3\xa9"};
    for (const auto& guid : stored) GroupsRepo::insertGroup(*group(guid));
    // touched lists the rows that must end up joined; an empty list means that the guid matches no
    // row.
    struct Case {
        std::string guid;
        std::vector<std::string> touched;
    };
    const std::vector<Case> cases = {
        {"g_1", {"g_1"}},
        {"g%", {"g%"}},
        {"GRP", {"Grp"}},
        {"G_1", {"g_1"}},
        {"g__", {}},
        {"%", {}},
        {"\xc3\x89T\xc3\x89", {}},  // non-ASCII case is kept
        {"\xc3\xa9t\xc3\xa9", {"\xc3\xa9t\xc3\xa9"}},
    };
    for (const auto& c : cases) {
        // Clears the mark on each stored row before the next case, so a mark from an earlier case
        // can't be taken for a new one.
        for (const auto& guid : stored) {
            Group reset(guid, "G", GroupType::public_, std::nullopt);
            reset.setHasJoined(false);
            GroupsRepo::updateHasJoined(reset);
        }
        Group joined(c.guid, "G", GroupType::public_, std::nullopt);
        joined.setHasJoined(true);
        GroupsRepo::updateHasJoined(joined);
        for (const auto& guid : stored) {
            // Every row is checked, not only the expected ones, so a match that is too wide fails
            // as well.
            const bool expected = std::find(c.touched.begin(), c.touched.end(), guid) != c.touched.end();
            EXPECT_EQ(row(guid)->hasJoined, expected ? "true" : "false")
                << "update " << c.guid << ", row " << guid;
        }
    }
}

TEST_F(GroupsRepoTest, PageIsWrittenInOneTransaction) {
    std::vector<std::shared_ptr<Group>> page;
    for (int i = 0; i < 100; ++i) page.push_back(group("g" + std::to_string(i)));
    // A null pointer and a group without guid are passed over and don't spoil the page: 100 of the
    // 102 entries are stored.
    page.push_back(nullptr);
    page.push_back(std::make_shared<Group>());
    GroupsRepo::insertGroups(page);
    EXPECT_EQ(rowCount(), 100);

    {
        auto session = DBManager::shared().session();
        // The trigger refuses one guid, which makes a statement fail in the middle of a page.
        session.createTable(
            "CREATE TRIGGER refuse BEFORE INSERT ON Groups WHEN NEW.guid = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    clearOutput();
    GroupsRepo::insertGroups(std::vector<std::shared_ptr<Group>>{group("x1"), group("bad"), group("x2")});
    EXPECT_NE(output().find("refused"), std::string::npos);
    // x1 was written before the refusal but is rolled back with it, and x2 is not added either, so
    // the count stays at 100 and not 101 or 102.
    EXPECT_EQ(rowCount(), 100);
}

TEST_F(GroupsRepoTest, PrintedStatementsCarryPlaceholdersOnlyAndFailuresStayInside) {
    clearOutput();
    GroupsRepo::insertGroup(*group("guid-visible-nowhere"));
    GroupsRepo::updateHasJoined(*group("guid-visible-nowhere"));
    // Comparing the whole output shows that the guid is printed nowhere and that each call prints
    // its statement once.
    EXPECT_EQ(output(), GroupsRepo::insertQuery() + "\n" + GroupsRepo::updateHasJoinedQuery() + "\n");

    {
        auto session = DBManager::shared().session();
        // With the table gone each of the three calls below fails in SQLite; the error must be
        // printed and not reach the caller.
        session.dropTable("DROP TABLE Groups;");
    }
    clearOutput();
    EXPECT_NO_THROW(GroupsRepo::insertGroup(*group("g")));
    EXPECT_NO_THROW(GroupsRepo::updateHasJoined(*group("g")));
    EXPECT_NO_THROW(GroupsRepo::insertGroups(std::vector<std::shared_ptr<Group>>{group("g")}));
    EXPECT_NE(output().find("no such table: Groups"), std::string::npos);
}

}  // namespace
}  // namespace palvero::detail
