// Receipts: the constructor, the builder over a message's records, the debug text.
#include <gtest/gtest.h>

#include "model/MessageRecords.hpp"
#include "model/ReceiptsBuilder.hpp"
#include "palvero/model/MessageReceipt.hpp"
#include "palvero/model/TextMessage.hpp"

using palvero::Json;
using palvero::MessageReceipt;
using palvero::TextMessage;
using RT = palvero::PalveroTypes::ReceiverType;
using Type = MessageReceipt::ReceiptType;

namespace {

// Builds receipts by reading a whole message around the given JSON array. A failed read is
// recorded and gives an empty list, so callers must check the size before they take an element.
std::vector<std::shared_ptr<MessageReceipt>> receiptsOf(const char* list, RT receiverType = RT::group) {
    Json d = Json::parse(R"({"id":"900","receiver":"g1","data":{},"receipts":{"data":)" + std::string(list) +
                         "}}");
    // Set from the enum's own text, so the reader recognises the kind; without a known one there
    // would be no receipts at all.
    d["receiverType"] = toString(receiverType);
    auto r = TextMessage::textMessageFromJSON(&d);
    EXPECT_TRUE(r.value) << (r.error ? r.error->errorDescription() : "");
    return r.value ? r.value->receipts() : std::vector<std::shared_ptr<MessageReceipt>>{};
}

// A receipt is a read one only when its read time is above 0, and otherwise a delivered one. The
// time stamp is the time of that type cut to a whole number, while the two times keep their exact
// values. With readAt 0 and deliveredAt 10.7, the type is delivered, the stamp 10 and the delivery
// time still 10.7. With readAt -3 and deliveredAt 4, it is delivered at 4. Times of 1e300 and
// -1e300 clamp the stamp to the 64-bit limits.
TEST(Receipts, TypeAndTimesFromTheRecord) {
    struct Case {
        const char* times;
        Type type;
        std::int64_t timeStamp;
        double deliveredAt;
        double readAt;
    };
    for (const Case& c : std::vector<Case>{{R"("readAt":20,"deliveredAt":10)", Type::read, 20, 10, 20},
                                           {R"("readAt":0,"deliveredAt":10.7)", Type::delivered, 10, 10.7, 0},
                                           {R"("deliveredAt":10.7)", Type::delivered, 10, 10.7, 0},
                                           {R"("readAt":-3,"deliveredAt":4)", Type::delivered, 4, 4, -3},
                                           {R"("readAt":1e300)", Type::read, INT64_MAX, 0, 1e300},
                                           {R"("deliveredAt":-1e300)", Type::delivered, INT64_MIN, -1e300, 0},
                                           {"", Type::delivered, 0, 0, 0}}) {
        std::string element = R"({"messageId":"other","recipient":{"uid":"u","name":"n"})";
        // The row without times must not add a comma, or the element would be invalid JSON.
        if (*c.times) element += std::string(",") + c.times;
        element += "}";
        auto receipts = receiptsOf(("[" + element + "]").c_str());
        ASSERT_EQ(receipts.size(), 1u) << c.times;
        const MessageReceipt& r = *receipts[0];
        EXPECT_EQ(r.receiptType(), c.type) << c.times;
        EXPECT_EQ(r.timeStamp(), c.timeStamp) << c.times;
        EXPECT_EQ(r.deliveredAt(), c.deliveredAt) << c.times;
        EXPECT_EQ(r.readAt(), c.readAt) << c.times;
        // The record says "other", yet the receipt has the message's id. Message id, receiver and
        // receiver kind come from the message that holds the receipt.
        EXPECT_EQ(r.messageId(), "900");
        EXPECT_EQ(r.receiverId(), "g1");
        EXPECT_EQ(r.receiverType(), RT::group);
    }
}

// The middle element has a read time but no recipient, and so nobody to attribute it to. It is
// dropped, which leaves two receipts in their original order.
TEST(Receipts, SenderFromTheRecipient) {
    auto receipts =
        receiptsOf(R"([{"recipient":{"uid":"u1","name":"A","status":"available","lastActiveAt":2.5,
                                                 "tags":["t"],"role":"r","email":"e"}},
                                    {"readAt":3},
                                    {"recipient":{"uid":"u2","name":"B","status":"Online"}}])",
                   RT::user);
    ASSERT_EQ(receipts.size(), 2u);
    const auto& a = *receipts[0]->sender();
    EXPECT_EQ(a.uid(), "u1");
    EXPECT_EQ(a.status(), palvero::PalveroTypes::UserStatus::online);
    // This time is rounded, 2.5 to 3, whereas a receipt's time stamp is cut, 10.7 to 10.
    EXPECT_EQ(a.lastActiveAt(), 3);
    EXPECT_EQ(a.tags(), std::vector<std::string>{"t"});
    EXPECT_EQ(a.role(), "r");
    EXPECT_EQ(a.avatar(), "");
    // A recipient without metadata gets an object with one empty key and an empty value, so
    // testing for an empty object would not detect its absence.
    EXPECT_EQ(a.metadata(), (Json{{"", ""}}));
    EXPECT_EQ(receipts[1]->sender()->uid(), "u2");
    // Only the text "available" is shown to mean online here; "Online" is not recognised and falls
    // back to offline.
    EXPECT_EQ(receipts[1]->sender()->status(), palvero::PalveroTypes::UserStatus::offline);
    EXPECT_EQ(receipts[1]->receiverType(), RT::user);
    // The senders are separate objects, so changing one receipt's sender leaves the other alone.
    EXPECT_NE(receipts[0]->sender(), receipts[1]->sender());
}

// Without a receiver kind no receipts are built, even though the list names a recipient. The times
// then come from the message itself: 4, and 0 for the read time it lacks, not the 9 in the list.
TEST(Receipts, MessageWithoutReceiverKindGetsNone) {
    Json d = Json::parse(R"({"id":"1","data":{},"deliveredToMeAt":4,
        "receipts":{"data":[{"recipient":{"uid":"u","name":"n"},"readAt":9}]}})");
    auto r = TextMessage::textMessageFromJSON(&d);
    ASSERT_TRUE(r.value);
    EXPECT_TRUE(r.value->receipts().empty());
    EXPECT_EQ(r.value->deliveredToMeAt(), 4);
    EXPECT_EQ(r.value->readByMeAt(), 0);
    TextMessage plain;
    EXPECT_TRUE(palvero::detail::makeMessageReceipts(plain, {}).empty());
}

// The constructor stores its time stamp in the time that matches the type and leaves the other at
// 0.
TEST(MessageReceipt, ConstructorAndDebugText) {
    auto user = std::make_shared<palvero::User>("u", "n");
    MessageReceipt read("7", user, "bob", RT::user, Type::read, 1700);
    EXPECT_EQ(read.readAt(), 1700);
    EXPECT_EQ(read.deliveredAt(), 0);
    MessageReceipt delivered("7", user, "bob", RT::user, Type::delivered, 1700);
    EXPECT_EQ(delivered.deliveredAt(), 1700);
    EXPECT_EQ(delivered.readAt(), 0);
    EXPECT_FALSE(palvero::enumFromRaw<Type>(2));
    EXPECT_EQ(palvero::enumFromRaw<Type>(1), Type::read);

    // A receipt may have no sender, and the debug text must still be produced.
    delivered.setSender(nullptr);
    const std::string s = delivered.stringValue();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text. The sender's part in the middle is not compared.
    EXPECT_EQ(
        s.rfind("MessageReceipt {\n\t receiverId : bob,\n\t receiverType : user, \n\t messageId : 7, \n", 0),
        0u)
        << s;
    // The time stamp is printed as a whole number and the two times with a decimal, 1700 against
    // 1700.0.
    EXPECT_NE(s.find("\t receiptType : delivered, \n\t timeStamp : 1700 \n\t deliveredAt : 1700.0 \n"
                     "\t readAt : 0.0 \n}"),
              std::string::npos)
        << s;
}

}  // namespace
