// Group members: construction, the reader of member objects and the debug text.
#include <gtest/gtest.h>

#include "palvero/Palvero.hpp"
#include "palvero/model/GroupMember.hpp"

namespace palvero {
namespace {

using Scope = Palvero::GroupMemberScopeType;

// Covers how a group member is read from a JSON object, constructed directly and printed. The
// reader is lenient about absent fields and unknown texts but strict about JSON types, and it
// answers with either a member or an error. The is...Set getters tell a stored value from a
// fallback: reading an empty object stores a status and a join time, yet leaves the scope unset
// while scope() still answers participant.
TEST(GroupMember, AnEmptyObjectReadsAsAMemberWithDefaults) {
    auto [member, error] = GroupMember::groupMemberFromJSON(Json::object());
    ASSERT_FALSE(error);
    ASSERT_TRUE(member);
    EXPECT_FALSE(member->uid());
    EXPECT_FALSE(member->name());
    EXPECT_EQ(member->status(), Palvero::UserStatus::offline);
    EXPECT_TRUE(member->isStatusSet());
    EXPECT_EQ(member->joinedAt(), 0);
    EXPECT_TRUE(member->isJoinedAtSet());
    EXPECT_EQ(member->scope(), Scope::participant);
    EXPECT_FALSE(member->isScopeSet());
}

TEST(GroupMember, ScopeAndStatusTextsCompareExactly) {
    struct Case {
        Json scope;
        std::optional<Scope> expected;
    };
    // An unknown text or null leaves the scope unset without an error, so "owner" reads as
    // participant through the getter; isScopeSet is the way to tell it from a real "participant".
    const std::vector<Case> cases = {
        {"admin", Scope::admin}, {"moderator", Scope::moderator}, {"participant", Scope::participant},
        {"Admin", std::nullopt}, {"owner", std::nullopt},         {"admin ", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope.dump());
        auto [member, error] = GroupMember::groupMemberFromJSON(Json{{"scope", c.scope}});
        ASSERT_TRUE(member);
        EXPECT_EQ(member->isScopeSet(), c.expected.has_value());
        EXPECT_EQ(member->scope(), c.expected.value_or(Scope::participant));
    }
    // "available" counts as online, and a text that is not matched exactly, such as "Online",
    // falls back to offline.
    for (const auto& [text, status] :
         std::vector<std::pair<const char*, Palvero::UserStatus>>{{"online", Palvero::UserStatus::online},
                                                                  {"available", Palvero::UserStatus::online},
                                                                  {"offline", Palvero::UserStatus::offline},
                                                                  {"Online", Palvero::UserStatus::offline}}) {
        EXPECT_EQ(GroupMember::groupMemberFromJSON(Json{{"status", text}}).value->status(), status) << text;
    }
}

// The role, last activity, tags, metadata, status message and block flag are present in the input
// but not taken over, so they keep their defaults. The nested user does not override the top-level
// name either.
TEST(GroupMember, TakesOnlyItsOwnFields) {
    const Json doc = {
        {"uid", "u1"},          {"name", "Top"},       {"avatar", "a"},
        {"link", "l"},          {"role", "r"},         {"joinedAt", 1700},
        {"lastActiveAt", 55},   {"tags", {"t"}},       {"metadata", {{"k", 1}}},
        {"statusMessage", "m"}, {"blockedByMe", true}, {"user", {{"uid", "u1"}, {"name", "Nested"}}}};
    auto [member, error] = GroupMember::groupMemberFromJSON(doc);
    ASSERT_FALSE(error);
    EXPECT_EQ(member->uid(), "u1");
    EXPECT_EQ(member->name(), "Top");
    EXPECT_EQ(member->avatar(), "a");
    EXPECT_EQ(member->link(), "l");
    EXPECT_EQ(member->joinedAt(), 1700);
    EXPECT_FALSE(member->role());
    EXPECT_EQ(member->lastActiveAt(), 0);
    EXPECT_TRUE(member->tags().empty());
    EXPECT_FALSE(member->metadata());
    EXPECT_FALSE(member->statusMessage());
    EXPECT_FALSE(member->blockedByMe());
}

TEST(GroupMember, UnreadableMembers) {
    // Fields that are not taken over are still checked: a number for blockedByMe or a nested user
    // without a name fails the whole member. The join time must be an integer, so both "1700" and
    // 1.5 are refused.
    for (const Json& bad :
         {Json{{"joinedAt", "1700"}}, Json{{"joinedAt", 1.5}}, Json{{"uid", 5}}, Json{{"scope", true}},
          Json{{"blockedByMe", 1}}, Json{{"user", {{"uid", "u"}}}},  // the nested user lacks its name
          Json::array()}) {
        auto [member, error] = GroupMember::groupMemberFromJSON(bad);
        EXPECT_FALSE(member) << bad.dump();
        ASSERT_TRUE(error) << bad.dump();
        EXPECT_EQ(error->errorCode(), "ERROR_JSON_EXCEPTION");
    }
    // A nested "user" that is not an object is ignored.
    EXPECT_TRUE(GroupMember::groupMemberFromJSON(Json{{"user", "u1"}}).value);
}

TEST(GroupMember, ConstructionAndDebugText) {
    GroupMember m("u7", Scope::moderator);
    EXPECT_EQ(m.uid(), "u7");
    EXPECT_EQ(m.scope(), Scope::moderator);
    EXPECT_FALSE(m.name());
    EXPECT_EQ(m.joinedAt(), 0);
    // A constructed member has a join time of 0 that counts as unset, whereas the reader marks its
    // 0 as set.
    EXPECT_FALSE(m.isJoinedAtSet());
    m.setJoinedAt(12);
    m.setName("Mo");
    // The text is compared in full, so a change in field order or spacing fails here. Unset texts
    // print as nothing, and unset metadata prints as {}.
    EXPECT_EQ(m.stringValue(),
              " GroupMember { \n "
              "\t uid = u7,\n"
              "\t name = Mo,\n"
              "\t link = ,\n"
              "\t avatar = ,\n"
              "\t staus = offline,\n"
              "\t scope = moderator\n"
              "\t role = ,\n"
              "\t metadata = {},\n"
              "\t lastActiveAt = 0,\n"
              "\t joinedAt = 12\n"
              "}");
    // An unset scope prints the same fallback that the getter gives, so the debug text does not
    // reveal that it was never set.
    EXPECT_NE(GroupMember().stringValue().find("\t scope = participant\n"), std::string::npos);
}

}  // namespace
}  // namespace palvero
