// The common message reading, through the text message reader: malformed inputs, field copying,
// entities, metadata and the three sources of the logged-in user's times.
#include <gtest/gtest.h>

#include "model/MessageReading.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/TextMessage.hpp"

using palvero::BaseMessage;
using palvero::Json;
using palvero::TextMessage;
using namespace palvero::detail;
using RT = palvero::PalveroTypes::ReceiverType;

namespace {

// Builds a valid text message and assigns the patch's top-level keys over it. The merge is not
// deep: a patch of {"data":{}} replaces the whole data object, so the text "hi" is gone. A null in
// the patch is stored as null and does not remove the key.
Json message(const char* patch = "{}") {
    Json m = Json::parse(
        R"({"id":"42","sender":"alice","receiverType":"user","receiver":"bob","category":"message",
                             "type":"text","data":{"text":"hi"},"sentAt":10})");
    // The parsed patch needs a name because items() only refers to it. Looping over the items of a
    // temporary would, before C++23, read a destroyed object.
    const Json p = Json::parse(patch);
    for (auto& [k, v] : p.items()) m[k] = v;
    return m;
}

// Takes the message by value, so the caller's object keeps its key. It is needed beside the patch
// because a patch can set a key to null but cannot make it absent.
Json without(Json m, const char* key) {
    m.erase(key);
    return m;
}

// One dictionary the text reader must refuse. The name becomes part of the test's name, so it must
// be unique and use only letters, digits and underscores.
struct BadCase {
    const char* name;
    Json dictionary;
    const char* code;
    const char* description;  // exact when given, else only non-empty
};

class MalformedMessage : public ::testing::TestWithParam<BadCase> {};

// A refusal means an error and no value at the same time. The error is asserted first because the
// checks after it dereference it.
TEST_P(MalformedMessage, IsRefusedWithItsError) {
    const BadCase& c = GetParam();
    auto r = TextMessage::textMessageFromJSON(&c.dictionary);
    EXPECT_FALSE(r.value);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->errorCode(), c.code);
    if (c.description) {
        EXPECT_EQ(r.error->errorDescription(), c.description);
    } else {
        // The wording of these descriptions is left open, so that a change in the reader's message
        // text does not break the table, but an empty one would tell the caller nothing.
        EXPECT_FALSE(r.error->errorDescription().empty());
    }
}

constexpr const char* kJson = "ERROR_JSON_EXCEPTION";
constexpr const char* kBadId = "ERROR_INVALID_MESSAGE_ID";
constexpr const char* kBadIdText = "Found invalid message id";

// The rows fall into two groups. An id that is absent, null, "0" or "-0" gives the invalid id
// error, since both texts stand for zero. A value of the wrong shape gives the JSON error, and so
// does an id that is the number 42, because an id must be text. The sentAt of 18446744073709551615
// is a whole number but exceeds the signed 64-bit range. Faults deep inside, such as a number
// among a sender's tags, refuse the whole message instead of dropping that part.
INSTANTIATE_TEST_SUITE_P(
    Dictionaries, MalformedMessage,
    ::testing::Values(
        BadCase{"not_an_object", Json::array({message()}), kJson, nullptr},
        BadCase{"text_value", Json("hello"), kJson, nullptr},
        BadCase{"no_data", without(message(), "data"), kJson, nullptr},
        BadCase{"data_as_text", message(R"({"data":"{\"text\":\"hi\"}"})"), kJson, nullptr},
        BadCase{"id_zero", message(R"({"id":"0"})"), kBadId, kBadIdText},
        BadCase{"id_minus_zero", message(R"({"id":"-0"})"), kBadId, kBadIdText},
        BadCase{"id_absent", without(message(), "id"), kBadId, kBadIdText},
        BadCase{"id_null", message(R"({"id":null})"), kBadId, kBadIdText},
        BadCase{"id_number", message(R"({"id":42})"), kJson, nullptr},
        BadCase{"sent_at_text", message(R"({"sentAt":"10"})"), kJson, nullptr},
        BadCase{"sent_at_overflow", message(R"({"sentAt":18446744073709551615})"), kJson, nullptr},
        BadCase{"reply_count_fraction", message(R"({"replyCount":2.5})"), kJson, nullptr},
        BadCase{"parent_id_number", message(R"({"parentId":77})"), kJson, nullptr},
        BadCase{"read_at_text", message(R"({"readAt":"5"})"), kJson, nullptr},
        BadCase{"sender_entity_rejected",
                message(R"({"data":{"entities":{"sender":{"entityType":"user","entity":{"uid":"alice"}}}}})"),
                kJson, nullptr},
        BadCase{
            "sender_entity_tags_mixed",
            message(
                R"({"data":{"entities":{"sender":{"entityType":"user","entity":{"uid":"a","name":"A","tags":[1]}}}}})"),
            kJson, nullptr},
        BadCase{
            "receiver_group_bad_created_at",
            message(
                R"({"receiverType":"group","data":{"entities":{"receiver":{"entityType":"group","entity":{"name":"G","createdAt":"5"}}}}})"),
            kJson, nullptr},
        BadCase{"receiver_user_without_uid",
                message(R"({"data":{"entities":{"receiver":{"entityType":"user","entity":{"name":"B"}}}}})"),
                kJson, nullptr},
        BadCase{"receipt_recipient_without_uid",
                message(R"({"receipts":{"data":[{"recipient":{"name":"n"},"readAt":1}]}})"), kJson, nullptr},
        BadCase{"receipts_without_list", message(R"({"receipts":{}})"), kJson, nullptr},
        BadCase{"my_receipt_bool", message(R"({"myReceipt":{"readAt":true}})"), kJson, nullptr},
        BadCase{"bad_attachment", message(R"({"data":{"attachments":[5]}})"), kJson, nullptr},
        BadCase{"data_entities_text_still_checked", message(R"({"data":{"entities":"x"}})"), kJson, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads a message that should succeed. An error is recorded without stopping, because a function
// that returns a value cannot use the ASSERT macros. The cast gives null when there is no value or
// it is not a TextMessage, so callers must check the result before using it.
std::shared_ptr<TextMessage> read(const Json& d) {
    auto r = TextMessage::textMessageFromJSON(&d);
    EXPECT_FALSE(r.error) << (r.error ? r.error->errorDescription() : "");
    return std::dynamic_pointer_cast<TextMessage>(r.value);
}

// An id counts only when the whole text is one decimal integer with at most one sign and fits 64
// bits. "12abc", " 42" and "+-7" become 0, and so does 9223372036854775808, one past the largest
// value, which is not clamped. These messages are still returned with id 0, whereas the text "0"
// itself is refused in the table above.
TEST(MessageReading, IdTexts) {
    struct Case {
        const char* id;
        std::int64_t expected;
    };
    for (const Case& c : std::vector<Case>{{"42", 42},
                                           {"abc", 0},
                                           {"12abc", 0},
                                           {" 42", 0},
                                           {"", 0},
                                           {"+7", 7},
                                           {"-7", -7},
                                           {"+-7", 0},
                                           {"9223372036854775807", INT64_MAX},
                                           {"9223372036854775808", 0}}) {
        // The id is pasted between quotes as it stands, so a row must not contain a quote or a
        // backslash. The c_str() pointer lives to the end of this statement, which is enough
        // because message() parses it at once.
        auto m = read(message((std::string(R"({"id":")") + c.id + "\"}").c_str()));
        ASSERT_TRUE(m) << c.id;
        EXPECT_EQ(m->id(), c.expected) << c.id;
    }
}

// Gives each copied field its own value where it can, so that a mix-up between two of the times
// shows up as a wrong number.
TEST(MessageReading, CopiesCommonFields) {
    auto m = read(message(R"({"muid":"top","data":{"text":"hello","muid":"inner","resource":"dev-1"},
        "readAt":5,"deliveredAt":4,"deliveredToMeAt":3,"readByMeAt":2,"deletedAt":1.5,"deletedBy":"x",
        "editedAt":6,"editedBy":"y","updatedAt":7,"conversationId":"user_alice_bob","parentId":"77","replyCount":3})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id(), 42);
    EXPECT_EQ(m->senderUid(), "alice");
    EXPECT_EQ(m->receiverUid(), "bob");
    // The resource is taken from inside data, like the text and the muid.
    EXPECT_EQ(m->resource(), "dev-1");
    EXPECT_EQ(m->messageType(), palvero::PalveroTypes::MessageType::text);
    EXPECT_EQ(m->receiverType(), RT::user);
    EXPECT_EQ(m->messageCategory(), palvero::PalveroTypes::MessageCategory::message);
    EXPECT_EQ(m->sentAt(), 10);
    EXPECT_EQ(m->readAt(), 5);
    EXPECT_EQ(m->deliveredAt(), 4);
    // With neither receipts nor myReceipt in the dictionary, the message's own two times are used
    // as they are.
    EXPECT_EQ(m->deliveredToMeAt(), 3);
    EXPECT_EQ(m->readByMeAt(), 2);
    // This time keeps its fraction, so it is not cut to a whole number on the way.
    EXPECT_EQ(m->deletedAt(), 1.5);
    EXPECT_EQ(m->deletedBy(), "x");
    EXPECT_EQ(m->editedBy(), "y");
    EXPECT_EQ(m->updatedAt(), 7);
    // When muid stands both at the top level and inside data, the inner one wins.
    EXPECT_EQ(m->muid(), "inner");
    EXPECT_EQ(m->conversationId(), "user_alice_bob");
    // The parent id arrives as the text "77" and is turned into a number, like the message id.
    EXPECT_EQ(m->parentMessageId(), 77);
    EXPECT_EQ(m->replyCount(), 3);
    EXPECT_EQ(m->text(), "hello");
    EXPECT_EQ(m->status(), "");
    // The raw message keeps the dictionary as it was given, so the top-level muid that lost above
    // can still be found in it.
    ASSERT_TRUE(m->rawMessage());
    EXPECT_EQ(m->rawMessage()->at("muid"), "top");
}

// Covers optional values that are absent or have an unfamiliar text. Both leave the field unset or
// at its default and let the message through, unlike a value of the wrong JSON kind, which refuses
// it.
TEST(MessageReading, AbsentAndUnknownTexts) {
    Json bare = Json::parse(R"({"id":"1","data":{}})");
    auto m = read(bare);
    ASSERT_TRUE(m);
    // Joined with "or", so a single one of the three being set fails the check.
    EXPECT_FALSE(m->messageType() || m->receiverType() || m->messageCategory());
    EXPECT_EQ(m->text(), "");
    EXPECT_EQ(m->parentMessageId(), 0);
    EXPECT_EQ(m->muid(), "");

    // The enum texts are matched with their letter case: "Text" and "User" are as unknown as
    // "chat". The parent id "x7" becomes 0, the same as an absent one, so the two cannot be told
    // apart afterwards.
    auto unknown =
        read(message(R"({"type":"Text","category":"chat","receiverType":"User","parentId":"x7"})"));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->messageType() || unknown->receiverType() || unknown->messageCategory());
    EXPECT_EQ(unknown->parentMessageId(), 0);
}

// A null pointer means that there is nothing to read and gives a default message without an error.
// A dictionary that is present but is no object is refused instead. The id of 0 is accepted here,
// because there was no id to check.
TEST(MessageReading, NoDictionaryGivesEmptyMessage) {
    auto r = TextMessage::textMessageFromJSON(nullptr);
    ASSERT_TRUE(r.value);
    EXPECT_FALSE(r.error);
    EXPECT_FALSE(r.value->messageType() || r.value->receiverType() || r.value->messageCategory());
    EXPECT_FALSE(r.value->rawMessage());
    EXPECT_EQ(r.value->id(), 0);
}

// Follows the user, group and metadata parts of data, then the cases in which a part is left out
// without an error.
TEST(MessageReading, EntitiesAndMetadata) {
    auto m = read(message(R"({"data":{"metadata":{"k":1},"entities":{
        "sender":{"entityType":"user","entity":{"uid":"alice","name":"Alice","status":"available"}},
        "receiver":{"entityType":"user","entity":{"uid":"bob","name":"Bob"}}}}})"));
    ASSERT_TRUE(m && m->sender());
    EXPECT_EQ(m->sender()->name(), "Alice");
    // The record's status text "available" stands for the online status.
    EXPECT_EQ(m->sender()->status(), palvero::PalveroTypes::UserStatus::online);
    // receiver() returns a type shared by users and groups, so the cast proves that a user was
    // built.
    auto receiver = std::dynamic_pointer_cast<palvero::User>(m->receiver());
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->uid(), "bob");
    // The added parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(m->metaData(), (Json{{"k", 1}}));

    // Same path for a group: the receiver must now come back as a Group, identified by its guid
    // and not by a uid.
    auto group = read(message(R"({"receiverType":"group","receiver":"g1","data":{"entities":{
        "receiver":{"entityType":"group","entity":{"guid":"g1","name":"G","type":"private"}}}}})"));
    ASSERT_TRUE(group);
    auto g = std::dynamic_pointer_cast<palvero::Group>(group->receiver());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->guid(), "g1");

    // Without a known receiver kind the receiver entity is not read.
    auto unknownKind = read(without(message(R"({"data":{"entities":{
        "receiver":{"entityType":"user","entity":{"uid":"bob","name":"Bob"}}}}})"),
                                    "receiverType"));
    ASSERT_TRUE(unknownKind);
    EXPECT_FALSE(unknownKind->receiver());

    // A sender wrapper without an entity is no error; metadata is read even when entities is no object.
    auto noEntity =
        read(message(R"({"data":{"entities":{"sender":{"entityType":"user"}},"metadata":{"a":true}}})"));
    ASSERT_TRUE(noEntity);
    EXPECT_FALSE(noEntity->sender());
    EXPECT_EQ(noEntity->metaData(), (Json{{"a", true}}));
    // A null entities value counts as absent, while a text in its place refuses the message, as
    // the last row of the malformed table shows.
    auto entitiesNull = read(message(R"({"data":{"entities":null,"metadata":{"a":1}}})"));
    ASSERT_TRUE(entitiesNull);
    EXPECT_EQ(entitiesNull->metaData(), (Json{{"a", 1}}));
    // Metadata is taken from data alone. A text there gives no metadata and no error, and the
    // object at the top level does not step in for it.
    auto metaText = read(message(R"({"data":{"metadata":"x"},"metadata":{"top":1}})"));
    ASSERT_TRUE(metaText);
    EXPECT_FALSE(metaText->metaData());
}

// The sources rank in this order: receipts that name a recipient, then myReceipt, then the
// message's own times. The chosen source supplies both times, so one it lacks becomes 0 and is not
// filled in from a lower source.
TEST(MessageReading, LoggedInUsersTimesBySource) {
    const char* recipient = R"({"uid":"u","name":"n"})";
    // Three receipts, the middle one without a recipient. It is skipped, so two remain and its 99
    // is not used. The first gives 10 and 20, then the last gives 30 and no read time, and its
    // pair replaces the earlier one: 30 and 0. The 50 and 60 of myReceipt and the message's own 1
    // and 1 play no part.
    auto withReceipts = read(message((std::string(R"({"deliveredToMeAt":1,"readByMeAt":1,
        "myReceipt":{"deliveredAt":50,"readAt":60},
        "receipts":{"data":[{"recipient":)") +
                                      recipient + R"(,"deliveredAt":10,"readAt":20},
                             {"deliveredAt":99,"readAt":99},
                             {"recipient":)" +
                                      recipient + R"(,"deliveredAt":30}]}})")
                                         .c_str()));
    ASSERT_TRUE(withReceipts);
    EXPECT_EQ(withReceipts->receipts().size(), 2u);
    EXPECT_EQ(withReceipts->deliveredToMeAt(), 30);
    EXPECT_EQ(withReceipts->readByMeAt(), 0);

    // myReceipt has a delivery time only, so the read time becomes 0 even though the message
    // itself says 1.
    auto myReceipt = read(message(R"({"deliveredToMeAt":1,"readByMeAt":1,"myReceipt":{"deliveredAt":50}})"));
    ASSERT_TRUE(myReceipt);
    EXPECT_EQ(myReceipt->deliveredToMeAt(), 50);
    EXPECT_EQ(myReceipt->readByMeAt(), 0);

    auto own = read(message(R"({"deliveredToMeAt":1,"readByMeAt":2})"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->deliveredToMeAt(), 1);
    EXPECT_EQ(own->readByMeAt(), 2);

    // An empty list, or one without recipients, leaves the record's own times and ignores myReceipt.
    for (const char* receipts : {R"({"data":[]})", R"({"data":[{"readAt":5}]})"}) {
        // The list text is spliced in as the value of "receipts", and the closing brace added
        // after it ends the patch.
        auto m = read(message((std::string(R"({"deliveredToMeAt":1,"readByMeAt":2,"myReceipt":{"readAt":60},
            "receipts":)") + receipts +
                               "}")
                                  .c_str()));
        ASSERT_TRUE(m) << receipts;
        EXPECT_TRUE(m->receipts().empty());
        // Staying at 1 and 2 shows that the mere presence of receipts shuts out myReceipt, whose
        // readAt of 60 would otherwise appear.
        EXPECT_EQ(m->deliveredToMeAt(), 1) << receipts;
        EXPECT_EQ(m->readByMeAt(), 2) << receipts;
    }
}

// The class number depends on the object's class and not on its message type: a plain BaseMessage
// built as an image still reports other, while an empty TextMessage reports textMessage.
TEST(BaseMessage, DesignatedConstructorAndClassNumber) {
    BaseMessage m("bob", palvero::PalveroTypes::MessageType::image, RT::group);
    EXPECT_EQ(m.receiverUid(), "bob");
    EXPECT_EQ(m.messageType(), palvero::PalveroTypes::MessageType::image);
    EXPECT_EQ(m.receiverType(), RT::group);
    // The constructor takes no category, so it stays unset until something sets it.
    EXPECT_FALSE(m.messageCategory());
    EXPECT_EQ(m.messgeTypeFromBaseMessage(), BaseMessage::BaseMessageTypes::other);
    EXPECT_EQ(TextMessage().messgeTypeFromBaseMessage(), BaseMessage::BaseMessageTypes::textMessage);
    EXPECT_EQ(palvero::enumFromRaw<BaseMessage::BaseMessageTypes>(5), BaseMessage::BaseMessageTypes::other);
    // Raw value 5 is still a known number and 6 is not. An unknown number gives no value instead
    // of an enum outside its range.
    EXPECT_FALSE(palvero::enumFromRaw<BaseMessage::BaseMessageTypes>(6));
    EXPECT_TRUE(m.receipts().empty());
}

// Converting a double outside the 64-bit range directly is undefined in C++, so the helper cuts
// towards zero within the range, clamps to the nearer limit beyond it and turns NaN into 0.
TEST(DecimalHelpers, TruncateNeverOverflows) {
    EXPECT_EQ(truncateToInt64(10.7), 10);
    EXPECT_EQ(truncateToInt64(-10.7), -10);
    EXPECT_EQ(truncateToInt64(1e300), INT64_MAX);
    EXPECT_EQ(truncateToInt64(-1e300), INT64_MIN);
    // This is 2 to the power 63, one more than INT64_MAX. INT64_MAX has no exact double and rounds
    // up to this value, so a plain "greater than" test against it would let this input through.
    EXPECT_EQ(truncateToInt64(9223372036854775808.0), INT64_MAX);
    // The lower limit does have an exact double, so it is a value in range and not a clamped one.
    EXPECT_EQ(truncateToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(truncateToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(truncateToInt64(std::numeric_limits<double>::infinity()), INT64_MAX);
    EXPECT_EQ(truncateToInt64(-std::numeric_limits<double>::infinity()), INT64_MIN);
}

}  // namespace
