// The message record family against malformed and well-formed message objects.
#include <gtest/gtest.h>

#include "model/MessageRecords.hpp"
#include "model/RecordReader.hpp"

using palvero::Json;
using namespace palvero::detail;

namespace {

// A minimal valid message with `patch` merged in at the top level (a null in the patch removes a key
// only where the test says so; here merge_patch semantics are used deliberately).
Json message(const char* patch) {
    Json m = Json::parse(R"({"id":"1","sender":"a","receiverType":"user","receiver":"b","category":"message",
                             "type":"text","data":{"text":"hi"},"sentAt":10})");
    Json p = Json::parse(patch);
    // Assignment replaces the whole value under a key. A null is kept as null, which the
    // receipts_null row relies on, and a patched data object no longer has the text "hi".
    for (auto& [k, v] : p.items()) m[k] = v;
    return m;
}

// One message object with the outcome of reading it. The name also becomes the test's name, so it
// must be unique.
struct Case {
    const char* name;
    Json value;
    bool reads;
    // A fragment and not the full description, so that the rows pin down which key is blamed and
    // leave the wording free.
    const char* mentions;  // part of the failure description ("" to skip)
};

class MessageRecord : public ::testing::TestWithParam<Case> {};

// Reads the object as a Message record. On a refusal, the failure text must name the key at fault.
TEST_P(MessageRecord, ReadsOrFails) {
    const Case& c = GetParam();
    std::string failure;
    auto record = RecordReader::read<Message>(c.value, &failure);
    // The failure text is printed with this check, so a row that should read but does not shows
    // the reason.
    EXPECT_EQ(record.has_value(), c.reads) << failure;
    if (!c.reads) {
        // An empty fragment is found in any text, which is why "" skips this check.
        EXPECT_NE(failure.find(c.mentions), std::string::npos) << failure;
    }
}

// Removes a key for good, which the patch cannot do. Rows about a missing data object need this,
// since null is a different input.
Json without(Json m, const char* key) {
    m.erase(key);
    return m;
}

// The entity wrappers differ in what they require: a sender may lack its entity but not its
// entityType, while receiver, "for" and "on" must have an entity. receipts may be null, but once
// it is an object it needs its list. sentAt must be a whole number within 64 bits, so 1.5 and 1e19
// fail. isBanned refuses a boolean and joinedAt refuses a number. Keys the record does not list
// may hold anything: a customData of 5 and an attachment size of "big" both pass.
INSTANTIATE_TEST_SUITE_P(
    Objects, MessageRecord,
    ::testing::Values(
        Case{"minimal", message("{}"), true, ""},
        Case{"no_data", without(message("{}"), "data"), false, "data"},
        Case{"data_letter_case", without(message(R"({"Data":{}})"), "data"), false, "data"},
        Case{"data_empty", message(R"({"data":{}})"), true, ""},
        Case{"data_text", message(R"({"data":"{\"text\":\"hi\"}"})"), false, "data"},
        Case{"receipts_null", message(R"({"receipts":null})"), true, ""},
        Case{"receipts_empty_object", message(R"({"receipts":{}})"), false, "receipts"},
        Case{"receipts_empty_list", message(R"({"receipts":{"data":[]}})"), true, ""},
        Case{"recipient_without_name",
             message(R"({"receipts":{"data":[{"recipient":{"uid":"u"},"readAt":1}]}})"), false, "name"},
        Case{"receipt_null_element", message(R"({"receipts":{"data":[null]}})"), false, "receipts"},
        Case{"sender_without_entity", message(R"({"data":{"entities":{"sender":{"entityType":"user"}}}})"),
             true, ""},
        Case{"sender_without_type", message(R"({"data":{"entities":{"sender":{}}}})"), false, "entityType"},
        Case{"sender_entity_bad_user",
             message(R"({"data":{"entities":{"sender":{"entityType":"user","entity":{"uid":"u"}}}}})"), false,
             "name"},
        Case{"receiver_without_entity",
             message(R"({"data":{"entities":{"receiver":{"entityType":"user"}}}})"), false, "entity"},
        Case{"receiver_entity_without_name",
             message(R"({"data":{"entities":{"receiver":{"entityType":"group","entity":{"guid":"g"}}}}})"),
             false, "name"},
        Case{"by_without_uid",
             message(R"({"data":{"entities":{"by":{"entityType":"user","entity":{"name":"n"}}}}})"), false,
             "uid"},
        Case{"for_without_entity", message(R"({"data":{"entities":{"for":{"entityType":"group"}}}})"), false,
             "entity"},
        Case{"on_without_entity", message(R"({"data":{"entities":{"on":{"entityType":"user"}}}})"), false,
             "entity"},
        Case{
            "for_user_shaped",
            message(R"({"data":{"entities":{"for":{"entityType":"user","entity":{"uid":"u","name":"n"}}}}})"),
            true, ""},
        Case{"id_number", message(R"({"id":1})"), false, "id"},
        Case{"sent_at_digits", message(R"({"sentAt":"10"})"), false, "sentAt"},
        Case{"sent_at_fraction", message(R"({"sentAt":1.5})"), false, "sentAt"},
        Case{"sent_at_too_big", message(R"({"sentAt":1e19})"), false, "sentAt"},
        Case{"delivered_at_integral", message(R"({"deliveredAt":12})"), true, ""},
        Case{"delivered_at_bool", message(R"({"deliveredAt":true})"), false, "deliveredAt"},
        Case{"is_banned_bool",
             message(R"({"data":{"entities":{"on":{"entityType":"user","entity":{"isBanned":true}}}}})"),
             false, "isBanned"},
        Case{"joined_at_number_in_by",
             message(
                 R"({"data":{"entities":{"by":{"entityType":"user","entity":{"uid":"u","joinedAt":5}}}}})"),
             false, "joinedAt"},
        Case{"bad_attachment", message(R"({"data":{"attachments":[{"url":"x"},{"url":5}]}})"), false,
             "attachments"},
        Case{"attachments_empty", message(R"({"data":{"attachments":[]}})"), true, ""},
        Case{"attachments_object", message(R"({"data":{"attachments":{"url":"x"}}})"), false, "attachments"},
        Case{"extras_scope_number", message(R"({"data":{"extras":{"scope":{"new":1}}}})"), false, "new"},
        Case{
            "unlisted_keys",
            message(
                R"({"metadata":{"a":1},"customData":5,"data":{"customData":"x","attachments":[{"size":"big"}]}})"),
            true, ""},
        Case{"my_receipt_text", message(R"({"myReceipt":"x"})"), false, "myReceipt"},
        Case{"reply_count_negative", message(R"({"replyCount":-1})"), true, ""},
        Case{"not_an_object", Json::array(), false, "object"}),
    [](const auto& info) { return std::string(info.param.name); });

// All three values here are wrong, yet one is named. Adding or moving a key in the record's
// reading order can therefore change which error a caller sees, even when the same inputs are
// refused.
TEST(MessageRecord, KeyOrderDecidesTheReportedFailure) {
    std::string failure;
    // "data" comes before "sentAt" and "replyCount" in the reading order.
    auto r =
        RecordReader::read<Message>(Json::parse(R"({"replyCount":"x","sentAt":"x","data":5})"), &failure);
    EXPECT_FALSE(r);
    EXPECT_NE(failure.find("data"), std::string::npos) << failure;
    // Naming data alone is not enough: the two later keys must not appear in the text either.
    EXPECT_EQ(failure.find("sentAt"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("replyCount"), std::string::npos) << failure;
}

// The table above shows only whether an object reads. This test checks that the values end up in
// the right fields, down to the innermost records.
TEST(MessageRecord, NestedValuesAreKept) {
    auto r = RecordReader::read<Message>(message(R"({
        "deliveredAt":12,"myReceipt":{"readAt":3.5},
        "receipts":{"data":[{"messageId":"1","recipient":{"uid":"u","name":"n"},"deliveredAt":1}]},
        "data":{"text":"t","attachments":[{"name":"a","extension":"png","mimeType":"image/png","url":"u"}],
                "extras":{"scope":{"new":"admin","old":"participant"}},
                "entities":{"for":{"entityType":"user","entity":{"uid":"u","name":"n"}},
                            "on":{"entityType":"user","entity":{"uid":"x","joinedAt":"5","isBanned":0}}}}})"));
    ASSERT_TRUE(r);
    // The input has the whole number 12, which a fractional field accepts and keeps as 12.0.
    EXPECT_EQ(r->deliveredAt, 12.0);
    EXPECT_EQ(r->myReceipt->readAt, 3.5);
    // The size is asserted first because the next line takes element 0.
    ASSERT_EQ(r->receipts->data.size(), 1u);
    EXPECT_EQ(r->receipts->data[0].recipient->uid, "u");
    // The JSON key is "extension", and the field it fills has a longer name.
    EXPECT_EQ(r->data.attachments->at(0).fileExtension, "png");
    // "new" is a C++ keyword, so the field has an underscore added. The key "for" has the same
    // problem and is stored as dataFor.
    EXPECT_EQ(r->data.extras->scope->new_, "admin");
    const auto& forEntity = r->data.entities->dataFor->entity;
    EXPECT_EQ(forEntity.name, "n");
    // One entity record holds the keys of users and groups alike. For a user the guid stays unset,
    // so code that reads it must check first.
    EXPECT_FALSE(forEntity.guid);
    EXPECT_EQ(r->data.entities->on->entity.joinedAt, "5");
    // An optional without a value never equals 0, so this also proves that the given 0 was kept
    // and not treated as absent.
    EXPECT_EQ(r->data.entities->on->entity.isBanned, 0);

    auto empty = RecordReader::read<Message>(message(R"({"data":{}})"));
    ASSERT_TRUE(empty);
    // An empty data object is accepted, and its optional parts stay unset instead of receiving
    // empty values.
    EXPECT_FALSE(empty->data.text || empty->data.entities || empty->data.attachments || empty->data.muid);
    auto emptyList = RecordReader::read<Message>(message(R"({"receipts":{"data":[]}})"));
    // An empty list still gives a receipts value, with nothing in it, so it differs from a message
    // that has no receipts at all.
    ASSERT_TRUE(emptyList && emptyList->receipts);
    EXPECT_TRUE(emptyList->receipts->data.empty());
}

}  // namespace
