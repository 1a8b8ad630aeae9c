// Conversations and the paging records of list replies.
#include <gtest/gtest.h>

#include "model/PagingRecords.hpp"
#include "palvero/model/Conversation.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/TextMessage.hpp"

using palvero::Conversation;
using palvero::Json;
using Type = palvero::PalveroTypes::ConversationType;

namespace {

// Exercises the reader that turns a JSON object into a Conversation, and the decoders that pull
// paging records out of the text of a list reply. The reader answers with a value and an error,
// and the tests pin three outcomes: a value alone, an error alone, or neither. Most cases are rows
// of input and expected result, looped over inside one test. The paging rows instead run as a
// parameterized suite, which gives the same reply text to decodeMeta and decodeConversationMeta
// and compares where they differ.
TEST(Conversation, PlainFields) {
    // The count travels as text and the time as a number; swapping the two forms is an error, as
    // UnreadCountTexts shows.
    auto r = Conversation::conversationFromJSON(Json::parse(
        R"({"conversationId":"user_a_b","conversationType":"user","unreadMessageCount":"3","updatedAt":1500.5})"));
    ASSERT_TRUE(r.value);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.value->conversationId(), "user_a_b");
    EXPECT_EQ(r.value->conversationType(), Type::user);
    EXPECT_EQ(r.value->unreadMessageCount(), 3);
    EXPECT_EQ(r.value->updatedAt(), 1500.5);
    EXPECT_FALSE(r.value->lastMessage() || r.value->conversationWith());

    // Missing fields are not errors: the type falls back to user and the count to 0, while the id
    // stays unset.
    auto empty = Conversation::conversationFromJSON(Json::object());
    ASSERT_TRUE(empty.value);
    EXPECT_EQ(empty.value->conversationType(), Type::user);
    EXPECT_EQ(empty.value->unreadMessageCount(), 0);
    EXPECT_FALSE(empty.value->conversationId());

    // JSON null differs from an empty object: it still gives a conversation, but without the
    // fallback to user, so the type stays unset.
    auto none = Conversation::conversationFromJSON(nullptr);
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(none.value->conversationType());
}

TEST(Conversation, UnreadCountTexts) {
    struct Case {
        const char* text;
        std::int64_t count;
    };
    // The whole text must be an optional sign and digits, so "+5" gives 5, while a leading space
    // or "3.0" gives 0. The last row has 20 digits and exceeds the 64-bit range; it also gives 0
    // and is neither clamped nor reported.
    for (const Case& c : std::vector<Case>{{"3", 3},
                                           {"-4", -4},
                                           {"+5", 5},
                                           {"abc", 0},
                                           {" 3", 0},
                                           {"3.0", 0},
                                           {"", 0},
                                           {"99999999999999999999", 0}}) {
        auto r = Conversation::conversationFromJSON(Json{{"unreadMessageCount", c.text}});
        ASSERT_TRUE(r.value) << c.text;
        EXPECT_EQ(r.value->unreadMessageCount(), c.count) << c.text;
    }
    // Unreadable count text is forgiven, but a wrong JSON type is not: a number for the count,
    // text for the time, a number for the id, or a root that is an array each give an error and no
    // value.
    for (const Json& bad : {Json{{"unreadMessageCount", 3}}, Json{{"updatedAt", "5"}},
                            Json{{"conversationId", 1}}, Json::array()}) {
        auto r = Conversation::conversationFromJSON(bad);
        EXPECT_FALSE(r.value) << bad.dump();
        ASSERT_TRUE(r.error) << bad.dump();
        EXPECT_EQ(r.error->errorCode(), "ERROR_JSON_EXCEPTION");
    }
}

// The type text is compared exactly: an absent type counts as user, "" gives none, and "Group"
// leaves the type unset. The party is read as a User when the type came out as user and as a Group
// in the other rows, even when the type was not recognized.
TEST(Conversation, TypeChoosesHowThePartyIsRead) {
    struct Case {
        std::optional<std::string> type;
        std::optional<Type> expected;
        bool group;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, Type::user, false},
                                           {"user", Type::user, false},
                                           {"group", Type::group, true},
                                           {"", Type::none, true},
                                           {"Group", std::nullopt, true}}) {
        // This party carries the keys of both a user (uid, name) and a group (guid, name), so
        // either reading succeeds and the conversation type alone decides which class comes out.
        Json d{{"conversationWith", {{"uid", "u"}, {"name", "n"}, {"guid", "g"}}}};
        // The key is left out for the nullopt row, so that row tests an absent type and not a null
        // one.
        if (c.type) d["conversationType"] = *c.type;
        auto r = Conversation::conversationFromJSON(d);
        ASSERT_TRUE(r.value) << c.type.value_or("(absent)");
        EXPECT_EQ(r.value->conversationType(), c.expected);
        EXPECT_EQ(std::dynamic_pointer_cast<palvero::Group>(r.value->conversationWith()) != nullptr, c.group);
        EXPECT_EQ(std::dynamic_pointer_cast<palvero::User>(r.value->conversationWith()) != nullptr, !c.group);
    }
}

TEST(Conversation, LastMessageAndParty) {
    const Json text = Json::parse(
        R"({"id":"9","category":"message","type":"text","receiverType":"user","data":{"text":"hi"}})");
    // No conversationType is given, so the party is read as a user, which is why uid and name are
    // enough.
    auto r = Conversation::conversationFromJSON(
        Json{{"lastMessage", text}, {"conversationWith", {{"uid", "u"}, {"name", "n"}}}});
    ASSERT_TRUE(r.value);
    auto last = std::dynamic_pointer_cast<palvero::TextMessage>(r.value->lastMessage());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), "hi");

    // An empty object as last message and plain text as party both count as absent: the
    // conversation is still built, with neither part.
    auto emptyLast =
        Conversation::conversationFromJSON(Json{{"lastMessage", Json::object()}, {"conversationWith", "x"}});
    ASSERT_TRUE(emptyLast.value);
    EXPECT_FALSE(emptyLast.value->lastMessage() || emptyLast.value->conversationWith());

    // A last message the factory does not read: neither a conversation nor an error.
    auto unread = Conversation::conversationFromJSON(
        Json{{"lastMessage", {{"category", "message"}, {"type", "groupMember"}}}});
    EXPECT_FALSE(unread.value || unread.error);

    // This message has a readable type but no id; its own error code comes out unchanged as the
    // error of the whole conversation.
    auto badLast = Conversation::conversationFromJSON(
        Json{{"lastMessage", {{"category", "message"}, {"type", "text"}, {"data", Json::object()}}}});
    EXPECT_FALSE(badLast.value);
    ASSERT_TRUE(badLast.error);
    EXPECT_EQ(badLast.error->errorCode(), "ERROR_INVALID_MESSAGE_ID");

    // The last message is good here, but the party lacks its name. One bad part is enough to lose
    // the conversation, so the caller never gets a half-filled value.
    auto badParty =
        Conversation::conversationFromJSON(Json{{"lastMessage", text}, {"conversationWith", {{"uid", "u"}}}});
    EXPECT_FALSE(badParty.value);
    ASSERT_TRUE(badParty.error);
    EXPECT_EQ(badParty.error->errorCode(), "ERROR_JSON_EXCEPTION");
}

TEST(Conversation, StringValue) {
    Conversation c;
    c.setConversationId("group_g");
    c.setConversationType(Type::group);
    const std::string s = c.stringValue();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the text begins with this prefix.
    EXPECT_EQ(s.rfind("Conversation { \n \t conversationId = group_g,\n\t conversationType = group,\n", 0),
              0u)
        << s;
    EXPECT_EQ(s.substr(s.size() - 3), ",\n}");
}

// One row of the paging suite: the reply text and whether each of the two decoders should give a
// record for it. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct MetaCase {
    const char* name;
    const char* json;
    bool meta;
    bool conversationMeta;
};

class PagingRecords : public ::testing::TestWithParam<MetaCase> {};

// The two decoders differ in the cursor: decodeMeta needs a readable one, while
// decodeConversationMeta is content with the pagination, so a row may expect false and true.
TEST_P(PagingRecords, Decode) {
    const MetaCase& c = GetParam();
    EXPECT_EQ(palvero::detail::decodeMeta(c.json).has_value(), c.meta);
    EXPECT_EQ(palvero::detail::decodeConversationMeta(c.json).has_value(), c.conversationMeta);
}

// A bare key and value without outer braces; the compiler joins it with the neighbouring string
// literals, so each row can splice it inside its own "meta" object.
#define PAGE R"("pagination":{"total":45,"count":20,"per_page":20,"current_page":1,"total_pages":3})"
// A cursor needs its affix, and its value may be missing or null but not text such as "5". Those
// cursor faults fail decodeMeta alone. A pagination with "per_page" as text or under another
// spelling fails both decoders, as does a reply without meta or one that is not JSON.
INSTANTIATE_TEST_SUITE_P(
    Replies, PagingRecords,
    ::testing::Values(
        MetaCase{"full", R"({"meta":{)" PAGE R"(,"cursor":{"affix":"append"}},"data":[]})", true, true},
        MetaCase{"no_cursor", R"({"meta":{)" PAGE R"(}})", false, true},
        MetaCase{"cursor_value_null", R"({"meta":{)" PAGE R"(,"cursor":{"affix":"a","value":null}}})", true,
                 true},
        MetaCase{"cursor_value_digits", R"({"meta":{)" PAGE R"(,"cursor":{"affix":"a","value":"5"}}})", false,
                 true},
        MetaCase{"cursor_without_affix", R"({"meta":{)" PAGE R"(,"cursor":{"field":"f"}}})", false, true},
        MetaCase{
            "per_page_text",
            R"({"meta":{"pagination":{"total":1,"count":1,"per_page":"20","current_page":1,"total_pages":1}}})",
            false, false},
        MetaCase{
            "per_page_camel",
            R"({"meta":{"pagination":{"total":1,"count":1,"perPage":20,"current_page":1,"total_pages":1}}})",
            false, false},
        MetaCase{"no_meta", R"({"data":[]})", false, false}, MetaCase{"not_json", "<html>", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The snake-case keys land in the record's fields, so per_page 20 becomes perPage 20, and the
// unknown cursor key "x" is ignored without failing the decoding.
TEST(PagingRecords, Fields) {
    auto m = palvero::detail::decodeMeta(
        R"({"meta":{)" PAGE R"(,"cursor":{"affix":"append","field":"blockedAt","value":7,"x":1}}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->meta.pagination.perPage, 20);
    EXPECT_EQ(m->meta.pagination.totalPages, 3);
    EXPECT_EQ(m->meta.cursor.field, "blockedAt");
    EXPECT_EQ(m->meta.cursor.value, 7);
    EXPECT_EQ(m->meta.cursor.affix, "append");
}

}  // namespace
