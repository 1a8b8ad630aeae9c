// The group entity and its records: readers, request body and debug text.
#include <gtest/gtest.h>

#include "model/GroupRecords.hpp"
#include "model/RecordReader.hpp"
#include "palvero/model/Group.hpp"

using palvero::Group;
using palvero::Json;
using GroupType = palvero::PalveroTypes::groupType;
using Scope = palvero::PalveroTypes::GroupMemberScopeType;
using namespace palvero::detail;

namespace {

// Checks how a Group is filled from a dictionary or a reply text and how it is written out again.
// The table tests the raw record reader alone, and the reader tests then go through
// Group::groupFromJSON and Group::groupFromReplyData. The flag of the latter selects the layout:
// true expects the group directly under "data", false expects it under "data.entities.for.entity".
// Results carry a value or an error, so the tests assert on one before they dereference it. The
// last two tests fill groups through setters and compare the request body and the debug text.
struct RecordCase {
    const char* name;
    const char* json;
    bool reads;
};

class GGroupRecord : public ::testing::TestWithParam<RecordCase> {};

// The read finishes before the message is streamed, so failure already holds the reader's reason
// when a mismatch is printed.
TEST_P(GGroupRecord, ReadsOrFails) {
    std::string failure;
    EXPECT_EQ(RecordReader::read<GGroup>(Json::parse(GetParam().json), &failure).has_value(),
              GetParam().reads)
        << failure;
}

// Missing and null members read, while a wrong kind fails the whole record, even one number among
// the tags or a numeric identity inside wsChannel. Numbers are strict as well: 120 reads as
// createdAt, 1.5 does not, and the text "3" is not converted to a count. The lambda turns each
// name into a test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Objects, GGroupRecord,
                         ::testing::Values(RecordCase{"empty", "{}", true},
                                           RecordCase{"has_joined_true", R"({"hasJoined":true})", true},
                                           RecordCase{"has_joined_number", R"({"hasJoined":1})", false},
                                           RecordCase{"tags_mixed", R"({"tags":["a",1]})", false},
                                           RecordCase{"tags_empty", R"({"tags":[]})", true},
                                           RecordCase{"tags_null", R"({"tags":null})", true},
                                           RecordCase{"created_fraction", R"({"createdAt":1.5})", false},
                                           RecordCase{"created_integral", R"({"createdAt":120})", true},
                                           RecordCase{"ws_identity_number", R"({"wsChannel":{"identity":5}})",
                                                      false},
                                           RecordCase{"ws_empty", R"({"wsChannel":{}})", true},
                                           RecordCase{"members_text", R"({"membersCount":"3"})", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GroupReader, InitialValuesWithoutOrWithEmptyDictionary) {
    auto none = Group::groupFromJSON(nullptr);
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(none.error);
    // Without a dictionary the name stays unset. The empty object below gives a name that is
    // present but empty, and comparing an optional with "" tells the two apart, because an unset
    // optional does not equal "".
    EXPECT_FALSE(none.value->name());

    auto empty = Group::groupFromJSON(Json::object());
    ASSERT_TRUE(empty.value);
    const Group& g = *empty.value;
    EXPECT_EQ(g.guid(), "");
    EXPECT_EQ(g.name(), "");
    // One expression covers six members: if any of them is set, the whole condition is true and
    // the check fails.
    EXPECT_FALSE(g.groupType() || g.icon() || g.groupDescription() || g.owner() || g.metadata() ||
                 g.password());
    EXPECT_EQ(g.createdAt(), 0);
    EXPECT_EQ(g.joinedAt(), 0);
    EXPECT_EQ(g.membersCount(), 0);
    EXPECT_FALSE(g.hasJoined());
    // Scope is never unset here: without a "scope" member it falls back to participant, while the
    // group type above stays empty.
    EXPECT_EQ(g.scope(), Scope::participant);
    EXPECT_TRUE(g.tags().empty());
}

TEST(GroupReader, CopiesAndMapsTexts) {
    auto r = Group::groupFromJSON(
        Json::parse(R"({"guid":"g","name":"G","description":"d","icon":"i","type":"private",
        "createdAt":120,"owner":"o","hasJoined":true,"scope":"moderator","joinedAt":7,"membersCount":3,
        "tags":["t"],"updatedAt":99,"password":"p","metadata":{}})"));
    // Assertions that stop the test guard the dereference below. The error text is only evaluated
    // when the value is missing.
    ASSERT_TRUE(r.value) << r.error->errorDescription();
    const Group& g = *r.value;
    EXPECT_EQ(g.guid(), "g");
    EXPECT_EQ(g.groupType(), GroupType::private_);
    EXPECT_EQ(g.groupDescription(), "d");
    EXPECT_EQ(g.owner(), "o");
    EXPECT_EQ(g.scope(), Scope::moderator);
    EXPECT_EQ(g.joinedAt(), 7);
    EXPECT_EQ(g.membersCount(), 3);
    EXPECT_EQ(g.updatedAt(), 0);  // never taken from the service
    // The input does carry "password":"p", but the reader leaves it out of the group.
    EXPECT_FALSE(g.password());
    // An empty metadata object counts as metadata and is kept, not turned into an unset value.
    EXPECT_EQ(g.metadata(), Json::object());

    // Type texts match exactly, so "Private" with a capital is as unknown as "secret" or "". An
    // unknown type leaves the kind unset, whereas the unknown scope "owner" becomes participant.
    // Neither is an error.
    for (const char* type : {"Private", "secret", ""}) {
        auto t = Group::groupFromJSON(Json{{"type", type}, {"scope", "owner"}});
        ASSERT_TRUE(t.value);
        EXPECT_FALSE(t.value->groupType()) << type;
        EXPECT_EQ(t.value->scope(), Scope::participant);
    }
    // Metadata of another kind than an object is dropped without failing the group. The value is
    // dereferenced unchecked, so these reads must succeed.
    for (Json meta : {Json("x"), Json::array()}) {
        EXPECT_FALSE(Group::groupFromJSON(Json{{"metadata", meta}}).value->metadata());
    }
    // Null counts as absent and gives 0, but the text "120" just below is an error although it
    // spells a number.
    EXPECT_EQ(Group::groupFromJSON(Json{{"createdAt", nullptr}}).value->createdAt(), 0);
    auto bad = Group::groupFromJSON(Json{{"createdAt", "120"}});
    EXPECT_FALSE(bad.value);
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->errorCode(), "ERROR_JSON_EXCEPTION");
}

TEST(GroupReader, CreatedReply) {
    auto ok = Group::groupFromReplyData(
        R"({"data":{"guid":"g","name":"G","type":"password","createdAt":5,"owner":"o","description":null,"hasJoined":true}})",
        true);
    ASSERT_TRUE(ok.value);
    EXPECT_EQ(ok.value->guid(), "g");
    EXPECT_EQ(ok.value->groupType(), GroupType::password);
    EXPECT_EQ(ok.value->createdAt(), 5);
    // A null description is accepted and reads as unset.
    EXPECT_FALSE(ok.value->groupDescription());
    EXPECT_FALSE(ok.value->owner());  // not copied
    // The reply says hasJoined is true, yet the group keeps its initial false: the created reply
    // fills fewer members than a dictionary does.
    EXPECT_FALSE(ok.value->hasJoined());

    // The texts lack, in turn, "data", "owner", "createdAt" and valid JSON. The owner is thus
    // required in a created reply even though its value is not passed on.
    for (std::string_view text :
         {R"({})", R"({"data":{"guid":"g","name":"G","type":"public","createdAt":5}})",
          R"({"data":{"guid":"g","name":"G","type":"public","owner":"o"}})", "not json"}) {
        auto r = Group::groupFromReplyData(text, true);
        EXPECT_FALSE(r.value) << text;
        ASSERT_TRUE(r.error) << text;
        EXPECT_EQ(r.error->errorCode(), "ERROR_JSON_EXCEPTION");
    }
}

// A joined reply is more lenient: with no "entities" or no "for" in it, the result is still a
// group, with an empty guid and no name. The user under "by" is not taken for the group.
TEST(GroupReader, JoinedReply) {
    for (std::string_view text :
         {R"({"data":{}})", R"({"data":{"entities":{}}})",
          R"({"data":{"entities":{"by":{"entityType":"user","entity":{"uid":"u"}}}}})"}) {
        auto r = Group::groupFromReplyData(text, false);
        ASSERT_TRUE(r.value) << text;
        EXPECT_EQ(r.value->guid(), "");
        EXPECT_FALSE(r.value->name());
    }
    // A guid is enough here, while the created reply also demands an owner and a creation time.
    auto guidOnly = Group::groupFromReplyData(
        R"({"data":{"entities":{"for":{"entityType":"group","entity":{"guid":"g"}}}}})", false);
    ASSERT_TRUE(guidOnly.value);
    EXPECT_EQ(guidOnly.value->guid(), "g");
    EXPECT_FALSE(guidOnly.value->name() || guidOnly.value->groupType());

    auto full = Group::groupFromReplyData(R"({"data":{"entities":{"for":{"entityType":"group","entity":{
        "guid":"g","name":"G","type":"private","owner":"o","createdAt":9,"description":"d","icon":"i"}}}}})",
                                          false);
    ASSERT_TRUE(full.value);
    // Unlike in the created reply, the owner is copied.
    EXPECT_EQ(full.value->owner(), "o");
    EXPECT_EQ(full.value->groupDescription(), "d");
    EXPECT_EQ(full.value->createdAt(), 9);
    // The entity has "icon":"i", but the joined reply does not hand it on.
    EXPECT_FALSE(full.value->icon());

    // Leniency ends at the structure: a missing "data", a "for" without its "entity" and an array
    // at the top level are errors.
    for (std::string_view text : {R"({})", R"({"data":{"entities":{"for":{"entityType":"group"}}}})", "[]"}) {
        auto r = Group::groupFromReplyData(text, false);
        EXPECT_FALSE(r.value) << text;
        EXPECT_TRUE(r.error) << text;
    }
}

// The bodies are compared as whole JSON values, so an extra member fails the test just as a
// missing one does.
TEST(Group, RequestBody) {
    Group g("", "", GroupType::private_, std::nullopt);
    // Unsetting the name removes it from the body, while the empty guid is still sent as "". The
    // owner goes out under the key "createdBy".
    g.setName(std::nullopt);
    g.setOwner("o");
    g.setUpdatedAt(5);
    EXPECT_EQ(g.requestBody(), Json::parse(R"({"guid":"","type":"private","createdBy":"o","updatedAt":5})"));

    Group plain;
    plain.setName("N");
    plain.setGroupType(GroupType::public_);
    EXPECT_EQ(plain.requestBody(), Json::parse(R"({"guid":"","name":"N","type":"public"})"));

    // The icon is given as "" and therefore sent, whereas the plain group above has no icon and
    // leaves the key out. The joined flag and the member count are set below but do not appear in
    // the body.
    Group full("g", "N", GroupType::password, "pw", "", "d");
    full.setMetadata(Json{{"k", 1}});
    full.setCreatedAt(3);
    full.setTags({"t"});
    full.setHasJoined(true);
    full.setMembersCount(4);
    EXPECT_EQ(full.requestBody(),
              Json::parse(R"({"guid":"g","name":"N","icon":"","description":"d","type":"password",
        "password":"pw","metadata":{"k":1},"createdAt":3,"tags":["t"]})"));

    // No kind known: the body leaves "type" out rather than invent one.
    EXPECT_FALSE(Group().requestBody().contains("type"));
}

TEST(Group, StringValue) {
    Group g;
    g.setGuid("g1");
    g.setGroupType(GroupType::public_);
    const std::string s = g.stringValue();
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    // An unset icon prints as nothing, while unset metadata prints as nil.
    EXPECT_EQ(s.rfind(" Group { \n \t guid = g1 ,\n\t name =  ,\n\t groupType = public\n\t icon = \n", 0), 0u)
        << s;
    EXPECT_NE(s.find("\t hasjoined = false\n"), std::string::npos);
    EXPECT_NE(s.find("\t metadata = nil\n\t membersCount = 0\n\t tags = []\n}"), std::string::npos) << s;
}

}  // namespace
