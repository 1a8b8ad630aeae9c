// The user entity: rounding, reader, request body, frame dictionary and debug text.
#include <gtest/gtest.h>

#include "palvero/model/User.hpp"

using palvero::Json;
using palvero::User;
using Status = palvero::PalveroTypes::UserStatus;

namespace {

// The value can enter through the setter, the full constructor and the reader. Each case goes
// through all three, so a path that stores the raw number is caught.
TEST(User, LastActiveAtRoundsHalvesAwayFromZeroOnEveryAssignment) {
    // The halves tell this rounding from the half-to-even kind: 2.5 must give 3 and not 2, and
    // -2.5 must give -3. For -0.4 the comparison cannot see the sign of zero, because -0.0 equals
    // 0.0.
    const std::vector<std::pair<double, double>> cases = {
        {10.4, 10}, {1.5, 2}, {2.5, 3}, {-2.5, -3}, {-0.4, -0.0}, {0.5, 1}, {1700000000.49, 1700000000}};
    for (auto [in, out] : cases) {
        User u;
        u.setLastActiveAt(in);
        EXPECT_EQ(u.lastActiveAt(), out) << in;
        User full("u", "n", "", "", "", {}, Status::online, "", in, {});
        EXPECT_EQ(full.lastActiveAt(), out) << in;
        auto read = User::userFromJSON(Json{{"uid", "u"}, {"name", "n"}, {"lastActiveAt", in}});
        ASSERT_TRUE(read.value);
        EXPECT_EQ(read.value->lastActiveAt(), out) << in;
    }
}

TEST(User, InitialValuesAndUnsetStatus) {
    // Null input is not an error: it yields a user with nothing set. An empty object, in contrast,
    // is refused, as ReaderFailures shows.
    auto r = User::userFromJSON(nullptr);
    ASSERT_TRUE(r.value);
    EXPECT_FALSE(r.error);
    const User& u = *r.value;
    EXPECT_FALSE(u.uid() || u.name() || u.avatar() || u.metadata() || u.statusMessage());
    EXPECT_EQ(u.status(), Status::offline);
    // status() reports offline even when no status was given, so isStatusSet() is what tells a
    // real offline from the fallback.
    EXPECT_FALSE(u.isStatusSet());
    EXPECT_EQ(u.lastActiveAt(), 0);
    EXPECT_TRUE(u.tags().empty());
}

// One status text for the reader and the status expected from it. Without a text the "status" key
// is left out of the input altogether.
struct StatusCase {
    std::optional<std::string> text;
    Status status;
};

TEST(User, ReaderStatusTexts) {
    // Matching is exact, so a capital letter or a leading blank makes the text unknown. Unknown
    // and absent texts both become offline, and "available" is read as online rather than as
    // Status::available.
    const std::vector<StatusCase> cases = {
        {"online", Status::online},  {"available", Status::online},  {"offline", Status::offline},
        {"Online", Status::offline}, {"AVAILABLE", Status::offline}, {"away", Status::offline},
        {"", Status::offline},       {" online", Status::offline},   {std::nullopt, Status::offline}};
    for (const StatusCase& c : cases) {
        Json d{{"uid", "u"}, {"name", "n"}};
        if (c.text) d["status"] = *c.text;
        auto r = User::userFromJSON(d);
        ASSERT_TRUE(r.value);
        EXPECT_EQ(r.value->status(), c.status) << c.text.value_or("(absent)");
        // Reading a dictionary counts as setting the status, even when it fell back to offline.
        // This differs from the null input above, where the status stays unset.
        EXPECT_TRUE(r.value->isStatusSet());
    }
}

TEST(User, ReaderCopiesRecordAndTakesMetadataFromDictionary) {
    auto r = User::userFromJSON(Json::parse(R"({
        "uid":"u","name":"N","avatar":"av","link":"l","role":"r","statusMessage":"sm","lastActiveAt":1.5,
        "hasBlockedMe":true,"blockedByMe":false,"tags":["a","b"],"metadata":{"k":[1,{"x":null}]},"authToken":"t"})"));
    ASSERT_TRUE(r.value) << r.error->errorDescription();
    const User& u = *r.value;
    EXPECT_EQ(u.uid(), "u");
    EXPECT_EQ(u.name(), "N");
    EXPECT_EQ(u.avatar(), "av");
    EXPECT_EQ(u.link(), "l");
    EXPECT_EQ(u.role(), "r");
    EXPECT_EQ(u.statusMessage(), "sm");
    // The reader rounds 1.5 to 2, the same as the setter does.
    EXPECT_EQ(u.lastActiveAt(), 2);
    EXPECT_TRUE(u.hasBlockedMe());
    EXPECT_FALSE(u.blockedByMe());
    EXPECT_EQ(u.tags(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(u.metadata(), Json::parse(R"({"k":[1,{"x":null}]})"));

    // Metadata that is not a JSON object is dropped and the user still reads. Text, null, an array
    // and a number are tried, each with an otherwise valid user.
    for (Json meta : {Json("text"), Json(nullptr), Json::array({1}), Json(5)}) {
        auto m = User::userFromJSON(Json{{"uid", "u"}, {"name", "n"}, {"metadata", meta}});
        ASSERT_TRUE(m.value) << meta.dump();
        EXPECT_FALSE(m.value->metadata()) << meta.dump();
    }
}

TEST(User, ReaderFailures) {
    // Besides missing and wrongly typed fields, the list holds an array around a valid user: the
    // reader does not look inside it for a record.
    const std::vector<Json> bad = {Json::object(),
                                   Json{{"uid", "u"}},
                                   Json{{"uid", 1}, {"name", "n"}},
                                   Json{{"uid", "u"}, {"name", "n"}, {"lastActiveAt", "5"}},
                                   Json{{"uid", "u"}, {"name", "n"}, {"wsChannel", "x"}},
                                   Json::array({Json{{"uid", "u"}, {"name", "n"}}}),
                                   Json("u")};
    for (const Json& d : bad) {
        auto r = User::userFromJSON(d);
        EXPECT_FALSE(r.value) << d.dump();
        ASSERT_TRUE(r.error) << d.dump();
        // The different causes share one error code; only the description can tell them apart.
        EXPECT_EQ(r.error->errorCode(), "ERROR_JSON_EXCEPTION");
        EXPECT_FALSE(r.error->errorDescription().empty());
    }
}

TEST(User, RequestBody) {
    // Fields that were never set do not appear as keys, so a minimal user sends just these two.
    EXPECT_EQ(User("u", "n").requestBody(), (Json{{"uid", "u"}, {"name", "n"}}));

    // The body is compared as a whole, which also shows what stays out: status, lastActiveAt and
    // hasBlockedMe are set here but are not sent.
    User full("u", "n", "", "l", "r", {{"k", "v"}}, Status::online, "sm", 5, {"t"});
    full.setHasBlockedMe(true);
    EXPECT_EQ(full.requestBody(), Json::parse(R"({"uid":"u","name":"n","avatar":"","link":"l","role":"r",
        "metadata":{"k":"v"},"statusMessage":"sm","tags":["t"]})"));

    User noTags("u", "n");
    // An empty tag list is treated like no list and writes no key.
    noTags.setTags({});
    EXPECT_FALSE(noTags.requestBody().contains("tags"));

    // A user without uid (possible on the logged-in user's update) does not crash: "uid" goes out as "".
    User empty;
    EXPECT_EQ(empty.requestBody(), (Json{{"uid", ""}}));
}

TEST(User, UserDictionary) {
    // This object only provides the method to call. The dictionary is built from the argument,
    // which is why a blank receiver can produce the complete dictionary of u below.
    User receiver;
    EXPECT_EQ(receiver.userDictionary(nullptr), Json::object());

    User none;
    // For a blank user these four keys are written anyway, unlike in the request body, where name
    // is left out when unset.
    EXPECT_EQ(receiver.userDictionary(&none),
              (Json{{"uid", ""}, {"name", ""}, {"status", "offline"}, {"lastActiveAt", 0.0}}));

    // Status::available goes out under its own name and is not merged into online as the reader
    // does. 10.4 was rounded to 10 when stored, and the JSON library compares 10.0 and 10 as
    // equal.
    User u("u", "n", "", "l", "", {{"k", "v"}}, Status::available, "", 10.4, {"t"});
    EXPECT_EQ(receiver.userDictionary(&u),
              Json::parse(R"({"uid":"u","name":"n","link":"l","metadata":{"k":"v"},
        "status":"available","tags":["t"],"lastActiveAt":10})"));
}

TEST(User, StringValueLayoutAndAbsentValues) {
    User none;
    // The complete text is compared, so separators, order and blank places for absent values are
    // fixed here. The metadata and tags lines end without a comma.
    EXPECT_EQ(
        none.stringValue(),
        "User { \n \t uid = ,\n\t name = ,\n\t avatar = ,\n\t link = ,\n\t role = ,\n\t status = offline,\n"
        "\t statusMessage = ,\n\t lastActiveAt = 0,\n\t hasBlockedMe = false,\n\t blockedByMe = false,\n"
        "\t metadata = {}\n\t tags = []\n}");
    User u("u", "n", "a", "l", "r", {{"k", "v"}}, Status::online, "s", 1700, {"x", "y\"z"});
    u.setBlockedByMe(true);
    const std::string s = u.stringValue();
    EXPECT_NE(s.find("\t uid = u,\n"), std::string::npos);
    EXPECT_NE(s.find("\t status = online,\n"), std::string::npos);
    EXPECT_NE(s.find("\t lastActiveAt = 1700,\n"), std::string::npos);
    EXPECT_NE(s.find("\t blockedByMe = true,\n"), std::string::npos);
    EXPECT_NE(s.find("\t metadata = {\"k\":\"v\"}\n"), std::string::npos);
    // Tags are printed as quoted text, with a quote inside a tag escaped by a backslash.
    EXPECT_NE(s.find("\t tags = [\"x\", \"y\\\"z\"]\n}"), std::string::npos);
}

TEST(User, MetadataSetterKeepsObjectsOnly) {
    User u;
    u.setMetadata(Json{{"a", 1}});
    EXPECT_EQ(u.metadata(), (Json{{"a", 1}}));
    // An object was stored first so that this shows the setter clearing the old value, not merely
    // ignoring the new one. The same is repeated for nullopt below.
    u.setMetadata(Json("text"));
    EXPECT_FALSE(u.metadata());
    u.setMetadata(Json{{"a", 1}});
    u.setMetadata(std::nullopt);
    EXPECT_FALSE(u.metadata());
}

// The highest raw value is 2. Numbers outside the range give no value instead of an enum without a
// name.
TEST(UserStatus, RawValues) {
    EXPECT_EQ(palvero::enumFromRaw<Status>(2), Status::available);
    EXPECT_FALSE(palvero::enumFromRaw<Status>(3));
    EXPECT_FALSE(palvero::enumFromRaw<Status>(-1));
}

}  // namespace
