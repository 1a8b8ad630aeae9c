// The media message: constructor, upload fields with the "data" text, attachment reading and its size rule.
#include <gtest/gtest.h>

#include "palvero/model/MediaMessage.hpp"

using palvero::Json;
using palvero::MediaMessage;
using RT = palvero::PalveroTypes::ReceiverType;
using MT = palvero::PalveroTypes::MessageType;

namespace {

// Builds received image messages around a given attachments text and checks what MediaMessage
// reads from them, next to messages constructed for sending. received() makes the dictionary, and
// read() parses it and casts the result to the media type. Tests that expect an error call
// MediaMessage::mediaMessageFromJSON themselves, because read() reports an error as a test
// failure.
Json received(const char* attachments) {
    Json d =
        Json::parse(R"({"id":"3","category":"message","type":"image","receiverType":"user","receiver":"b",
                             "data":{"text":"cap","url":"ignored"}})");
    // An empty text leaves the member out altogether, which differs from passing "[]".
    if (*attachments) d["data"]["attachments"] = Json::parse(attachments);
    return d;
}

// The cast gives null both for a missing value and for a message of another class, so callers
// assert on the pointer before using it.
std::shared_ptr<MediaMessage> read(const Json& d) {
    auto r = MediaMessage::mediaMessageFromJSON(&d);
    EXPECT_FALSE(r.error) << (r.error ? r.error->errorDescription() : "");
    return std::dynamic_pointer_cast<MediaMessage>(r.value);
}

TEST(MediaMessage, ConstructorAndBody) {
    MediaMessage m("bob", "file:///tmp/a.png", MT::image, RT::user);
    // The single file argument serves as both url and filePath.
    EXPECT_EQ(m.url(), "file:///tmp/a.png");
    EXPECT_EQ(m.filePath(), "file:///tmp/a.png");
    EXPECT_EQ(m.messageCategory(), palvero::PalveroTypes::MessageCategory::message);
    EXPECT_FALSE(m.caption());
    EXPECT_FALSE(m.attachment());

    Json body = m.requestBody();
    EXPECT_EQ(body.size(), 5u);
    // Each member is a text, including "data", which holds serialized JSON and must be parsed a
    // second time to be compared.
    for (auto& [k, v] : body.items()) EXPECT_TRUE(v.is_string()) << k;
    EXPECT_EQ(body["type"], "image");
    EXPECT_EQ(body["category"], "message");
    EXPECT_EQ(Json::parse(body["data"].get<std::string>()), (Json{{"type", "image"}, {"muid", ""}}));

    // An empty caption is still a caption: it adds "text":"" to the data, while the body above,
    // with no caption, has no "text" at all.
    m.setCaption("");
    m.setMetaData(Json{{"k", 1}});
    EXPECT_EQ(Json::parse(m.requestBody()["data"].get<std::string>()),
              (Json{{"type", "image"}, {"text", ""}, {"muid", ""}, {"metadata", {{"k", 1}}}}));
}

// A size that cannot be used gives 0 and never fails the message, in contrast to the other
// attachment fields.
TEST(MediaMessage, SizeIsTolerantOfItsKind) {
    struct Case {
        const char* size;  // JSON text of the "size" value, "" for none
        double expected;
    };
    // A text counts only if all of it is a decimal number: "12.5" and "1e3" convert, while a space
    // on either side, a unit or a hexadecimal prefix gives 0. One leading plus is accepted, so
    // "+5" is 5, but "+-5" is 0.
    for (const Case& c : std::vector<Case>{{"2048", 2048},
                                           {"\"2048\"", 2048},
                                           {"\"12.5\"", 12.5},
                                           {"12.5", 12.5},
                                           {"\" 2048\"", 0},
                                           {"\"2048 \"", 0},
                                           {"\"2kb\"", 0},
                                           {"\"\"", 0},
                                           {"\"1e3\"", 1000},
                                           {"\"+5\"", 5},
                                           {"\"+-5\"", 0},
                                           {"\"0x10\"", 0},
                                           {"true", 0},
                                           {"null", 0},
                                           {"[1]", 0},
                                           {"", 0}}) {
        // The element is joined as text so that each size goes in exactly as listed: 2048 ends in
        // "size":2048} and "" leaves the key out.
        std::string element = R"({"name":"a.png","url":"u")";
        if (*c.size) element += std::string(R"(,"size":)") + c.size;
        element += "}";
        auto m = read(received(("[" + element + "]").c_str()));
        ASSERT_TRUE(m && m->attachment()) << c.size;
        EXPECT_EQ(m->attachment()->fileSize(), c.expected) << c.size;
    }
}

TEST(MediaMessage, AttachmentFieldsAreStrict) {
    // The record still rules the attachment's listed keys: a wrong kind fails the whole message.
    for (const char* bad :
         {R"([{"name":5}])", R"([{"extension":true}])", R"([{"url":null},7])", R"({"url":"u"})"}) {
        Json d = received(bad);
        auto r = MediaMessage::mediaMessageFromJSON(&d);
        // No partly filled message is returned: one bad attachment field costs the whole value.
        EXPECT_FALSE(r.value) << bad;
        ASSERT_TRUE(r.error) << bad;
        EXPECT_EQ(r.error->errorCode(), "ERROR_JSON_EXCEPTION");
    }
}

TEST(MediaMessage, ReadsOnlyTheFirstAttachment) {
    auto m = read(received(R"([{"name":"a","extension":"png","mimeType":"image/png","url":"u1","size":1},
                               {"name":"b","url":"u2","size":2}])"));
    ASSERT_TRUE(m && m->attachment());
    EXPECT_EQ(m->attachment()->fileName(), "a");
    EXPECT_EQ(m->attachment()->fileExtension(), "png");
    EXPECT_EQ(m->attachment()->fileMimeType(), "image/png");
    EXPECT_EQ(m->attachment()->fileUrl(), "u1");
    EXPECT_EQ(m->attachment()->fileSize(), 1);
    EXPECT_EQ(m->caption(), "cap");
    // The "url" inside the message data is not taken over. A received message has its address in
    // the attachment, and filePath stays empty.
    EXPECT_FALSE(m->url());
    EXPECT_EQ(m->filePath(), "");

    // Fields missing from an attachment read as empty texts instead of failing it.
    auto sparse = read(received(R"([{"name":"a"}])"));
    ASSERT_TRUE(sparse && sparse->attachment());
    EXPECT_EQ(sparse->attachment()->fileExtension(), "");
    EXPECT_EQ(sparse->attachment()->fileUrl(), "");

    // An empty list and a missing list both leave the attachment unset.
    for (const char* none : {"[]", ""}) {
        auto m2 = read(received(none));
        ASSERT_TRUE(m2) << none;
        EXPECT_FALSE(m2->attachment()) << none;
    }
    // A null dictionary is not an error either and still yields a message.
    auto r = MediaMessage::mediaMessageFromJSON(nullptr);
    ASSERT_TRUE(r.value);
    EXPECT_FALSE(r.error);
}

TEST(MediaMessage, DebugText) {
    MediaMessage m("bob", "f", MT::file, RT::group);
    const std::string s = m.stringValue();
    // A match at position 0 means the text starts this way. The unset attachment and caption print
    // as nil, but the empty muid prints as nothing.
    EXPECT_EQ(
        s.rfind(" MediaMessage { \n \t id = 0 ,\n\t muid = ,\n\t senderUid =  ,\n\t receiverUid = bob\n"
                "\t messageType = file\n\t receiverType = group\n\t attachment = nil\n\t caption = nil\n",
                0),
        0u)
        << s;
    EXPECT_NE(s.find("\t filePath = f\n"), std::string::npos);
    EXPECT_NE(s.find("\t parentMessageId = 0 \n\t replyCount = 0 \n}"), std::string::npos);
}

}  // namespace
