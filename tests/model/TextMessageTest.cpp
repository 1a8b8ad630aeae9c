// The text message: constructor, request body with its "data" text, debug text.
#include <gtest/gtest.h>

#include "palvero/model/TextMessage.hpp"

using palvero::Json;
using palvero::TextMessage;
using RT = palvero::PalveroTypes::ReceiverType;

namespace {

// The body carries "data" as serialised JSON text rather than a nested object, so it is parsed a
// second time before its fields can be compared. at() throws when the key is missing, so a body
// without "data" ends the calling test with an exception.
Json dataOf(const Json& body) {
    EXPECT_TRUE(body.at("data").is_string());
    return Json::parse(body.at("data").get<std::string>());
}

TEST(TextMessage, ConstructorSetsItsOwnTypeAndCategory) {
    TextMessage m("bob", "hello", RT::user);
    EXPECT_EQ(m.messageType(), palvero::PalveroTypes::MessageType::text);
    EXPECT_EQ(m.messageCategory(), palvero::PalveroTypes::MessageCategory::message);
    EXPECT_EQ(m.receiverType(), RT::user);
    EXPECT_EQ(m.id(), 0);
    EXPECT_EQ(m.muid(), "");
    EXPECT_FALSE(m.metaData());

    Json body = m.requestBody();
    // The five entries are receiverType, type, receiver, category and data. The count catches an
    // extra top-level key that the lines below would not notice.
    EXPECT_EQ(body.size(), 5u);
    EXPECT_EQ(body["receiverType"], "user");
    EXPECT_EQ(body["type"], "text");
    EXPECT_EQ(body["receiver"], "bob");
    EXPECT_EQ(body["category"], "message");
    EXPECT_EQ(dataOf(body), (Json{{"text", "hello"}, {"muid", ""}}));
}

TEST(TextMessage, MetadataAndMuidGoInsideTheDataText) {
    TextMessage m("g1", "hi", RT::group);
    m.setMetaData(Json{{"k", "v"}});
    m.setMuid("m-1");
    Json body = m.requestBody();
    EXPECT_FALSE(body.contains("metadata"));
    EXPECT_FALSE(body.contains("muid"));
    EXPECT_EQ(body["receiverType"], "group");
    EXPECT_EQ(body["receiver"], "g1");
    EXPECT_EQ(dataOf(body), (Json{{"text", "hi"}, {"metadata", {{"k", "v"}}}, {"muid", "m-1"}}));
}

TEST(TextMessage, UnserialisableTextLeavesDataOut) {
    // The byte 0xff cannot occur in UTF-8, and the JSON library refuses to serialise such text.
    // Building the body must survive that and lose just "data", keeping the other keys.
    TextMessage m("bob", std::string("bad \xff byte"), RT::user);
    Json body = m.requestBody();
    EXPECT_FALSE(body.contains("data"));
    EXPECT_EQ(body["type"], "text");
}

TEST(TextMessage, ReadMessageWithUnsetEnumsWritesWhatItKnows) {
    // The input has no type, category or receiverType, so the three enums stay unset. The body
    // then omits their keys instead of writing a default, and the debug text leaves the value
    // blank.
    Json d = Json::parse(R"({"id":"5","receiver":"bob","data":{"text":"x"}})");
    auto r = TextMessage::textMessageFromJSON(&d);
    auto m = std::dynamic_pointer_cast<TextMessage>(r.value);
    ASSERT_TRUE(m);
    Json body = m->requestBody();
    EXPECT_FALSE(body.contains("type") || body.contains("category") || body.contains("receiverType"));
    EXPECT_EQ(body["receiver"], "bob");
    EXPECT_NE(m->stringValue().find("\t messageType = \n"), std::string::npos);
}

TEST(TextMessage, ReaderDoesNotCheckTypeOrCategory) {
    // The type and category contradict a text message on purpose. The reader keeps both as given,
    // and an empty "data" object still yields a message.
    Json d = Json::parse(R"({"id":"5","type":"image","category":"custom","receiverType":"user","data":{}})");
    auto r = TextMessage::textMessageFromJSON(&d);
    auto m = std::dynamic_pointer_cast<TextMessage>(r.value);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->messageType(), palvero::PalveroTypes::MessageType::image);
    EXPECT_EQ(m->messageCategory(), palvero::PalveroTypes::MessageCategory::custom);
    EXPECT_EQ(m->text(), "");
}

TEST(TextMessage, DebugText) {
    TextMessage m("bob", "hello", RT::user);
    m.setId(9);
    m.setReadAt(5);
    m.setReadByMeAt(7);
    const std::string s = m.stringValue();
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // text starts with this layout. Whole read times print with one decimal, 5 as 5.0, while the
    // id prints as 9.
    EXPECT_EQ(s.rfind(" TextMessage { \n \t id = 9 ,\n\t muid = ,\n\t senderUid = ,\n\t receiverUid = bob\n"
                      "\t messageType = text\n\t receiverType = user\n\t sentAt = 0\n\t text = hello\n"
                      "\t messageCategory = message\n\t metadata = {}\n\t readAt = 5.0\n",
                      0),
              0u)
        << s;
    EXPECT_NE(s.find("\t readByMeAt = 7.0\n"), std::string::npos);
    EXPECT_NE(s.find("\t receipts = [] \n\t parentMessageId = 0 \n\t replyCount = 0 \n}"), std::string::npos)
        << s;
}

}  // namespace
