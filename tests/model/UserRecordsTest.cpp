// The user and member records against the service's object shapes.
#include <gtest/gtest.h>

#include "model/RecordReader.hpp"
#include "model/UserRecords.hpp"

using palvero::Json;
using namespace palvero::detail;

namespace {

// One input for the parameterised tests. The name becomes part of the test's name, so it must be
// unique within its suite and made of letters, digits and underscores.
struct Case {
    const char* name;
    const char* json;
    bool reads;
};

class PersonRecord : public ::testing::TestWithParam<Case> {};

// Each input is parsed as JSON first, so a failure here concerns the shape of the object and not
// its syntax. A refused record must also leave a reason in the failure text.
TEST_P(PersonRecord, ReadsOrFails) {
    std::string failure;
    auto record = RecordReader::read<PersonCodable>(Json::parse(GetParam().json), &failure);
    EXPECT_EQ(record.has_value(), GetParam().reads) << failure;
    if (!GetParam().reads) {
        EXPECT_FALSE(failure.empty());
    }
}

// The uid and name are required, and null counts as missing for them. Optional fields may be null,
// as "tags_null" shows, but a value of the wrong type fails the whole record, also deep inside
// wsChannel or a single tag. An integral 1700 is fine for lastActiveAt, while 1.5 is refused for
// credits. Unknown keys are ignored, and key names are case-sensitive: "Email" with a number does
// no harm.
INSTANTIATE_TEST_SUITE_P(
    Objects, PersonRecord,
    ::testing::Values(Case{"uid_and_name", R"({"uid":"a","name":"A"})", true},
                      Case{"no_name", R"({"uid":"a"})", false},
                      Case{"null_name", R"({"uid":"a","name":null})", false},
                      Case{"numeric_uid", R"({"uid":1,"name":"A"})", false},
                      Case{"ws_channel_text", R"({"uid":"a","name":"A","wsChannel":"x"})", false},
                      Case{"ws_channel_empty", R"({"uid":"a","name":"A","wsChannel":{}})", true},
                      Case{"ws_secret_number", R"({"uid":"a","name":"A","wsChannel":{"secret":5}})", false},
                      Case{"tags_with_number", R"({"uid":"a","name":"A","tags":["x",1]})", false},
                      Case{"tags_with_null", R"({"uid":"a","name":"A","tags":["x",null]})", false},
                      Case{"tags_null", R"({"uid":"a","name":"A","tags":null})", true},
                      Case{"last_active_integral", R"({"uid":"a","name":"A","lastActiveAt":1700})", true},
                      Case{"last_active_text", R"({"uid":"a","name":"A","lastActiveAt":"1700"})", false},
                      Case{"blocked_number", R"({"uid":"a","name":"A","blockedByMe":1})", false},
                      Case{"credits_fraction", R"({"uid":"a","name":"A","credits":1.5})", false},
                      Case{"status_number", R"({"uid":"a","name":"A","status":0})", false},
                      Case{"unknown_keys", R"({"uid":"a","name":"A","createdAt":5,"Email":1})", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PersonRecord, CopiesEveryField) {
    // Covers the keys whose names differ from their fields: "wsChannel" in the JSON ends up in
    // webSocketChannels.
    auto r = RecordReader::read<PersonCodable>(Json::parse(R"({
        "uid":"u","name":"N","email":"e","avatar":"av","link":"l","role":"r","status":"online",
        "lastActiveAt":1700,"statusMessage":"sm","credits":3,"authToken":"t",
        "wsChannel":{"identity":"i","secret":"s"},"blockedByMe":true,"hasBlockedMe":false,"jwt":"j","tags":["a"]})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->uid, "u");
    EXPECT_EQ(r->email, "e");
    EXPECT_EQ(r->lastActiveAt, 1700.0);
    EXPECT_EQ(r->credits, 3);
    // Stops the test here if the nested record is missing, since the next two lines dereference
    // it.
    ASSERT_TRUE(r->webSocketChannels);
    EXPECT_EQ(r->webSocketChannels->identity, "i");
    EXPECT_EQ(r->webSocketChannels->secret, "s");
    EXPECT_EQ(r->blockedByMe, true);
    EXPECT_EQ(r->hasBlockedMe, false);
    EXPECT_EQ(r->jwt, "j");
    EXPECT_EQ(r->tags, std::vector<std::string>{"a"});
}

class MemberRecord : public ::testing::TestWithParam<Case> {};

// The failure text is only printed when the outcome is unexpected; its content is not checked for
// members.
TEST_P(MemberRecord, ReadsOrFails) {
    std::string failure;
    auto record = RecordReader::read<GroupMemberCodable>(Json::parse(GetParam().json), &failure);
    EXPECT_EQ(record.has_value(), GetParam().reads) << failure;
}

// No member field is required, so "{}" reads. What is present must still have the right type:
// joinedAt takes the whole number 1700 but neither 1.5 nor the text "5", and 0 does not pass for
// false in hasBlockedMe.
INSTANTIATE_TEST_SUITE_P(
    Objects, MemberRecord,
    ::testing::Values(Case{"empty", "{}", true}, Case{"joined_text", R"({"joinedAt":"5"})", false},
                      Case{"joined_fraction", R"({"joinedAt":1.5})", false},
                      Case{"joined_integral", R"({"joinedAt":1700,"scope":"admin"})", true},
                      Case{"scope_number", R"({"scope":1})", false},
                      Case{"has_blocked_number", R"({"hasBlockedMe":0})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemberRecord, EmptyObjectLeavesEverythingAbsent) {
    auto r = RecordReader::read<GroupMemberCodable>(Json::object());
    ASSERT_TRUE(r);
    // The chain becomes true as soon as one of the five fields is set, so a single expectation
    // covers them together.
    EXPECT_FALSE(r->uid || r->name || r->scope || r->joinedAt || r->blockedByMe);
}

}  // namespace
