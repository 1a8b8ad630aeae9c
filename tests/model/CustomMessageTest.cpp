// The custom message: its own type storage, the two wire forms, the reader.
#include <gtest/gtest.h>

#include "palvero/model/CustomMessage.hpp"

using palvero::CustomMessage;
using palvero::Json;
using RT = palvero::PalveroTypes::ReceiverType;
using MT = palvero::PalveroTypes::MessageType;
using Category = palvero::PalveroTypes::MessageCategory;

namespace {

// Checks how a custom message is built, written and read. The two directions use different wire
// forms: requestBody puts the content under "data" as JSON text, which is parsed back here so that
// tests compare values and not key order, while customMessageFromJSON takes "data" as a nested
// object. Through all tests, the free type text from type() is kept apart from the enumeration
// from messageType(), and giving a type to the constructor changes the category.
Json contentOf(const Json& body) {
    return Json::parse(body.at("data").get<std::string>());
}

// Without a type argument the type text stays unset and the category is message, yet the body
// still says "custom". The muid is written even when it was never set, as an empty text.
TEST(CustomMessage, ConstructorsSetTheirOwnTypeStorage) {
    CustomMessage plain("bob", RT::user, Json{{"x", 1}});
    EXPECT_EQ(plain.messageType(), MT::custom);
    EXPECT_EQ(plain.messageCategory(), Category::message);
    EXPECT_FALSE(plain.type());
    Json body = plain.requestBody();
    EXPECT_EQ(body["category"], "message");
    EXPECT_EQ(body["type"], "custom");
    EXPECT_EQ(contentOf(body), (Json{{"customData", {{"x", 1}}}, {"muid", ""}}));

    // The setter writes the subclass storage only; the body does not change.
    plain.setMessageType(MT::image);
    EXPECT_EQ(plain.messageType(), MT::image);
    EXPECT_EQ(plain.requestBody(), body);
    // Asking through the base class must give the subclass's value too, so code that holds a
    // BaseMessage sees the same type.
    EXPECT_EQ(static_cast<const palvero::BaseMessage&>(plain).messageType(), MT::image);

    CustomMessage empty;
    EXPECT_EQ(empty.messageType(), MT::custom);
}

// Passing the fourth argument makes the category custom, even when it is empty or nullopt. An
// empty text is stored as unset, and the body then falls back to "custom"; other texts are kept
// letter for letter, as "Video" shows.
TEST(CustomMessage, TypeTexts) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> type;
    };
    for (const Case& c : std::vector<Case>{{"video", "video"},
                                           {"location", "location"},
                                           {"Video", "Video"},
                                           {"", std::nullopt},
                                           {std::nullopt, std::nullopt}}) {
        CustomMessage m("g", RT::group, Json::object(), c.given);
        EXPECT_EQ(m.type(), c.type) << c.given.value_or("(none)");
        EXPECT_EQ(m.messageCategory(), Category::custom);
        Json body = m.requestBody();
        EXPECT_EQ(body["type"], c.type.value_or("custom"));
        EXPECT_EQ(body["category"], "custom");
        EXPECT_EQ(body["receiverType"], "group");
    }
}

// Unset parts leave no key behind, with the muid as the exception. Setting customData to nullopt
// removes its key, while the empty object given to the constructor does not test that.
TEST(CustomMessage, ContentHoldsOnlyMuidWhenEmpty) {
    CustomMessage m("bob", RT::user, Json::object(), "t");
    m.setCustomData(std::nullopt);
    EXPECT_EQ(contentOf(m.requestBody()), (Json{{"muid", ""}}));
    m.setSubType("s");
    m.setMuid("m");
    m.setMetaData(Json{{"a", 1}});
    EXPECT_EQ(contentOf(m.requestBody()), (Json{{"subType", "s"}, {"muid", "m"}, {"metadata", {{"a", 1}}}}));
}

TEST(CustomMessage, Reader) {
    Json d =
        Json::parse(R"({"id":"8","category":"message","type":"custom","receiverType":"user","receiver":"b",
                             "data":{"customData":{"lat":1.5},"subType":"pin","muid":"m1"}})");
    // The reader returns a base message pointer, so the cast also proves which class was built; on
    // failure the streamed text shows the reader's error.
    auto r = CustomMessage::customMessageFromJSON(&d);
    auto m = std::dynamic_pointer_cast<CustomMessage>(r.value);
    ASSERT_TRUE(m) << (r.error ? r.error->errorDescription() : "");
    EXPECT_EQ(m->type(), "custom");
    EXPECT_EQ(m->messageType(), MT::custom);
    EXPECT_EQ(m->messageCategory(), Category::message);
    EXPECT_EQ(m->customData(), (Json{{"lat", 1.5}}));
    EXPECT_EQ(m->subType(), "pin");
    EXPECT_EQ(m->muid(), "m1");

    // A custom category with a word that is also a message type keeps the word and reads custom.
    Json own =
        Json::parse(R"({"id":"8","category":"custom","type":"image","data":{"customData":[1],"subType":5}})");
    auto o = std::dynamic_pointer_cast<CustomMessage>(CustomMessage::customMessageFromJSON(&own).value);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->type(), "image");
    EXPECT_EQ(o->messageType(), MT::custom);
    // The array given as customData and the number given as subType are dropped silently: both
    // stay unset and the message is still read.
    EXPECT_FALSE(o->customData());
    EXPECT_FALSE(o->subType());

    // An empty type text reads as unset, the same rule the constructor follows.
    Json emptyType = Json::parse(R"({"id":"8","category":"custom","type":"","data":{}})");
    auto e = std::dynamic_pointer_cast<CustomMessage>(CustomMessage::customMessageFromJSON(&emptyType).value);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->type());

    // The id is the one thing missing here that cannot be defaulted: without it there is an error
    // and no message.
    Json noId = Json::parse(R"({"category":"custom","data":{}})");
    auto n = CustomMessage::customMessageFromJSON(&noId);
    EXPECT_FALSE(n.value);
    ASSERT_TRUE(n.error);
    EXPECT_EQ(n.error->errorCode(), "ERROR_INVALID_MESSAGE_ID");
}

TEST(CustomMessage, DebugText) {
    CustomMessage m("bob", RT::user, Json::object());
    const std::string s = m.stringValue();
    // The match is anchored at position 0. Unset muid and subType print as empty texts, not as a
    // placeholder.
    EXPECT_EQ(s.rfind(" CustomMessage { \n \t muid = ,\n\t receiverUID = bob,\n\t receiverType = user,\n"
                      "\t category = message,\n\t type = custom, \n\t subType = ,\n",
                      0),
              0u)
        << s;
    EXPECT_EQ(s.back(), '}');
}

}  // namespace
