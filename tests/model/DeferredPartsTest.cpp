// Messages read from a reply's text: read from simdjson's values message by message, their costly parts
// (entities, receipts, metadata) read again from the text when first asked for. What a host sees must
// be what the reading of the parsed tree gives, whenever it asks and whatever it changed before.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/JsonText.hpp"
#include "model/MessageFactory.hpp"
#include "palvero/Json.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/TextMessage.hpp"

using namespace palvero;
using namespace palvero::detail;

namespace {

const std::string kGroupMessage = R"({"id": "7", "sender": "u1", "receiver": "g1", "receiverType": "group",
  "category": "message", "type": "text", "sentAt": 1700000000,
  "data": {"text": "hi", "metadata": {"k": [1, 2.5]}, "entities": {
    "sender": {"entityType": "user", "entity": {"uid": "u1", "name": "One", "metadata": {"a": 1}}},
    "receiver": {"entityType": "group", "entity": {"guid": "g1", "name": "Room", "type": "public"}}}},
  "receipts": {"data": [{"recipient": {"uid": "u2", "name": "Two"}, "deliveredAt": 5, "readAt": 9},
                        {"recipient": {"uid": "u3", "name": "Three"}, "deliveredAt": 6}]}})";

const std::string kAction = R"({"id": "8", "sender": "u1", "receiver": "g1", "receiverType": "group",
  "category": "action", "type": "groupMember", "data": {"action": "kicked", "entities": {
    "by": {"entityType": "user", "entity": {"uid": "u1", "name": "One"}},
    "for": {"entityType": "group", "entity": {"guid": "g1", "name": "Room"}},
    "on": {"entityType": "user", "entity": {"uid": "u4", "name": "Four"}}}}})";

const std::string kCustom = R"({"id": "9", "category": "custom", "type": "poll", "receiverType": "user",
  "receiver": "u2", "data": {"customData": {"q": "?"}, "subType": "s"}})";

std::string page(const std::vector<std::string>& messages) {
    std::string text = R"({"meta": {}, "data": [)";
    for (std::size_t i = 0; i < messages.size(); ++i) text += (i ? "," : "") + messages[i];
    return text + "]}";
}

std::vector<std::shared_ptr<BaseMessage>> decoded(const std::string& text) {
    std::vector<std::shared_ptr<BaseMessage>> out;
    auto messages = messagesFromListText(text);
    if (!messages) return out;
    for (auto& m : *messages) out.push_back(m.value);
    return out;
}

std::string receiptsText(const BaseMessage& m) {
    std::string out;
    for (const auto& r : m.receipts()) out += r->stringValue() + r->sender()->stringValue();
    return out;
}

}  // namespace

TEST(DeferredParts, EachPartIsWhatTheTreeReadingGives) {
    const auto messages = decoded(page({kGroupMessage, kAction, kCustom}));
    ASSERT_EQ(messages.size(), 3u);
    const Json tree = Json::parse(page({kGroupMessage, kAction, kCustom}));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ASSERT_TRUE(messages[i]);
        auto expected = BaseMessage::baseMessageFromJSON(tree["data"][i]).value;
        ASSERT_TRUE(expected);
        EXPECT_EQ(messages[i]->metaData(), expected->metaData());
        EXPECT_EQ(receiptsText(*messages[i]), receiptsText(*expected));
        EXPECT_EQ(*messages[i]->rawMessage(), *expected->rawMessage());
    }
    auto text = std::dynamic_pointer_cast<TextMessage>(messages[0]);
    ASSERT_TRUE(text && text->sender());
    EXPECT_EQ(text->sender()->metadata(), Json::parse(R"({"a": 1})"));
    EXPECT_EQ(std::dynamic_pointer_cast<Group>(text->receiver())->name(), "Room");
    EXPECT_EQ(text->stringValue(), std::dynamic_pointer_cast<TextMessage>(
                                       BaseMessage::baseMessageFromJSON(tree["data"][0]).value)->stringValue());

    auto action = std::dynamic_pointer_cast<ActionMessage>(messages[1]);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->message(), "One kicked Four");
    EXPECT_EQ(std::dynamic_pointer_cast<User>(action->actionOn())->uid(), "u4");
    EXPECT_EQ(action->rawData(), tree["data"][1]["data"].dump());
    EXPECT_EQ(std::dynamic_pointer_cast<CustomMessage>(messages[2])->customData(), Json::parse(R"({"q": "?"})"));
}

// A part read later is the one read at once: it does not take up what the host changed meanwhile,
// and what the host set is not overwritten by the later reading.
TEST(DeferredParts, ALaterReadingIgnoresWhatTheHostChanged) {
    auto messages = decoded(page({kGroupMessage, kGroupMessage}));
    ASSERT_EQ(messages.size(), 2u);
    auto& first = messages[0];
    EXPECT_EQ(first->deliveredToMeAt(), 6);  // the last receipt's times are read at once
    EXPECT_EQ(first->readByMeAt(), 0);
    first->setId(99);
    first->setReceiverUid("elsewhere");
    ASSERT_EQ(first->receipts().size(), 2u);
    EXPECT_EQ(first->receipts()[0]->messageId(), "7");
    EXPECT_EQ(first->receipts()[0]->receiverId(), "g1");

    auto& second = messages[1];
    auto host = std::make_shared<User>("mine", "Mine");
    second->setSender(host);
    second->setMetaData(Json{{"x", 1}});
    EXPECT_EQ(second->sender(), host);
    EXPECT_EQ(second->metaData(), (Json{{"x", 1}}));
    ASSERT_TRUE(second->receiver());
    // Changing one message's entity leaves the other's alone.
    first->sender()->setName("Renamed");
    EXPECT_EQ(decoded(page({kGroupMessage}))[0]->sender()->name(), "One");
    EXPECT_NE(first->receiver(), second->receiver());
}

// The first reading of the parts happens once, whichever thread asks first; every thread sees it.
TEST(DeferredParts, ThreadsAskingAtOnceSeeOneReading) {
    const auto message = decoded(page({kGroupMessage}))[0];
    ASSERT_TRUE(message);
    std::vector<const User*> senders(4, nullptr);
    std::vector<std::size_t> receipts(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < senders.size(); ++i)
        threads.emplace_back([&, i] {
            senders[i] = message->sender().get();
            receipts[i] = message->receipts().size();
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < senders.size(); ++i) {
        EXPECT_EQ(senders[i], senders[0]);
        EXPECT_EQ(receipts[i], 2u);
    }
    EXPECT_NE(senders[0], nullptr);
}

// The parts not built at once are still checked at once: a page reports the errors, and reads the
// texts it cannot split, exactly as the tree reading does.
TEST(DeferredParts, PagesGiveTheTreeReadingsAnswers) {
    const std::string badReceiver = R"({"id": "3", "receiverType": "group", "category": "message", "type": "text",
      "data": {"entities": {"receiver": {"entityType": "group", "entity": {"guid": "g"}}}}})";
    const std::string badReceipt = R"({"id": "4", "receiverType": "user", "category": "message", "type": "text",
      "data": {}, "receipts": {"data": [{"recipient": {"uid": "u"}}]}})";
    const std::string pages[] = {
        page({badReceiver, badReceipt, kGroupMessage}),
        R"({"data": [)" + kCustom + R"(], "d\u0061ta": [)" + kGroupMessage + "]}",  // the key repeated, escaped
        R"({"data": [1], "data": [)" + kAction + "]}",                                 // the last list counts
        R"({"data": [)" + kCustom + R"(, "x", null, {}]} )",
        R"({"data": [)" + kCustom + "]} x",                                               // not JSON
        R"({"data": [)" + kCustom + R"(,]})",
        R"({"data": [12345678901234567890123]})",  // an integer simdjson refuses
    };
    for (const std::string& text : pages) {
        SCOPED_TRACE(text);
        auto messages = messagesFromListText(text);
        std::optional<Json> tree = parseJsonText(text);
        if (!tree) {
            EXPECT_FALSE(messages);
            continue;
        }
        ASSERT_TRUE(messages);
        const Json& data = (*tree)["data"];
        ASSERT_EQ(messages->size(), data.size());
        for (std::size_t i = 0; i < data.size(); ++i) {
            auto expected = BaseMessage::baseMessageFromJSON(data[i]);
            const auto& got = (*messages)[i];
            ASSERT_EQ(got.value != nullptr, expected.value != nullptr);
            ASSERT_EQ(got.error.has_value(), expected.error.has_value());
            if (got.error) {
                EXPECT_EQ(got.error->errorDescription(), expected.error->errorDescription());
            }
            if (got.value) {
                EXPECT_EQ(*got.value->rawMessage(), *expected.value->rawMessage());
            }
        }
    }
}
