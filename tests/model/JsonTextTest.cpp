// The simdjson text reader: the values it builds are those nlohmann builds from the same text (kinds
// included), what it refuses gets nlohmann's own verdict, and the texts of members and elements it
// finds are exactly their bytes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/JsonHelpers.hpp"
#include "model/JsonText.hpp"
#include "model/MessageFactory.hpp"

using palvero::Json;
using namespace palvero::detail;

namespace {

struct KindCase {
    const char* name;
    std::string text;
    Json::value_t kind;  // of the first element
    std::string printed;
};

class JsonTextValues : public ::testing::TestWithParam<KindCase> {};

TEST_P(JsonTextValues, KeepTheKindsOfTheTreeParser) {
    const KindCase& c = GetParam();
    auto value = parseJsonText(c.text);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)[0].type(), c.kind);
    EXPECT_EQ(value->dump(), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonTextValues,
    ::testing::Values(
        KindCase{"positive_integer", "[5]", Json::value_t::number_unsigned, "[5]"},
        KindCase{"negative_integer", "[-5]", Json::value_t::number_integer, "[-5]"},
        // The one kind that differs: simdjson does not tell -0 from 0 (both read, compare and print as 0).
        KindCase{"negative_zero", "[-0]", Json::value_t::number_unsigned, "[0]"},
        KindCase{"largest_unsigned", "[18446744073709551615]", Json::value_t::number_unsigned,
                 "[18446744073709551615]"},
        // Past 64 bits simdjson refuses; the tree parser reads a float.
        KindCase{"past_64_bits", "[18446744073709551616]", Json::value_t::number_float,
                 "[1.8446744073709552e+19]"},
        KindCase{"integral_float", "[1.0]", Json::value_t::number_float, "[1.0]"},
        KindCase{"exponent", "[1E2]", Json::value_t::number_float, "[100.0]"},
        KindCase{"escaped_pair", R"(["\ud83d\ude00 \u00e9"])", Json::value_t::string,
                 "[\"\xF0\x9F\x98\x80 \xC3\xA9\"]"},
        KindCase{"repeated_key_keeps_last", R"([{"a":1,"b":[],"a":{"c":null}}])", Json::value_t::object,
                 R"([{"a":{"c":null},"b":[]}])"},
        KindCase{"byte_order_mark", "\xEF\xBB\xBF[true]", Json::value_t::boolean, "[true]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the fast reader refuses, the description is the tree parser's (or the depth limit's).
TEST(JsonText, RefusalsKeepTheirDescriptions) {
    const std::string texts[] = {"[\"\\udc00\"]", "[1e400]", "{\"a\":\"\x01\"}", "{} x", "", "[NaN]",
                                 "{\"a\":\"\xff\"}"};
    for (const std::string& text : texts) {
        std::string failure;
        EXPECT_FALSE(parseJsonText(text, &failure)) << text;
        try {
            const Json accepted = Json::parse(text);
            ADD_FAILURE() << "the tree parser accepts " << text;
        } catch (const std::exception& e) {
            EXPECT_EQ(failure, e.what()) << text;
        }
    }
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parseJsonText(nested(256)));
    std::string failure;
    EXPECT_FALSE(parseJsonText(nested(257), &failure));
    EXPECT_EQ(failure, "JSON nesting deeper than 256 levels");
    EXPECT_FALSE(parseJsonText("7", &failure));
    EXPECT_EQ(failure, "JSON text must have an object or an array at its top level, found a number");
}

// No JSON text holds a raw NUL: the tree parser would take one outside a string for the end of the
// text. Each is refused with a parse error, whatever follows it (deep nesting included).
TEST(JsonText, RefusesANulOutsideAString) {
    using namespace std::string_literals;
    const std::string texts[] = {"{\"a\":1}\0garbage"s, "{}\0"s + std::string(257, '['), "[1,\0 2]"s,
                                 "\0{}"s, "{\"a\":\"x\0\"}"s, "{\"a\"\0:1}"s};
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::string failure;
        EXPECT_FALSE(parseJsonText(text, &failure));
        EXPECT_NE(failure.find("[json.exception.parse_error."), std::string::npos) << failure;
        const auto reply = parseResponseData(text);
        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.error->errorCode(), "ERROR_JSON_EXCEPTION");
    }
    // Escaped, it is an ordinary character.
    EXPECT_TRUE(parseJsonText("{\"a\":\"\\u0000\"}"));
}

TEST(JsonText, FindsTheTextOfAMember) {
    const JsonText text(R"( {"body": {"a": [1, 2]} , "n": 3, "d\u0061ta": [ {"x":1} ,[],"s"], "data": {"y":2}} )");
    EXPECT_EQ(text.memberText("body"), R"({"a": [1, 2]})");
    // A repeated key names its last member, as the parsed value keeps it; escapes in keys count.
    EXPECT_EQ(text.memberText("data"), R"({"y":2})");
    EXPECT_EQ(text.memberText("n"), std::nullopt);
    EXPECT_EQ(text.memberText("missing"), std::nullopt);
    EXPECT_EQ(JsonText("[1]").memberText("body"), std::nullopt);

    const JsonText list(R"({"data": [ {"x":1} ,[ ],"s", 4]})");
    auto elements = list.elementTexts(*list.memberText("data"));
    ASSERT_TRUE(elements);
    EXPECT_EQ(*elements, (std::vector<std::string_view>{R"({"x":1})", "[ ]", "", ""}));
    EXPECT_EQ(list.elementTexts(R"([{"x":1}])"), std::nullopt);  // not a span of this text
}

const std::string kPage = R"({"data": [
  {"id": "7", "sender": "a", "receiver": "b", "receiverType": "user", "category": "message", "type": "text",
   "sentAt": 1700000000, "data": {"text": "hi", "metadata": {"k": [1, 2.5]}}},
  {"id": "0", "category": "message", "type": "text", "data": {"text": "no id"}},
  {"id": "8", "category": "custom", "type": "poll", "receiverType": "group", "receiver": "g",
   "data": {"customData": {"q": "?"}}}
], "meta": {"pagination": {"total": 3}}})";

TEST(MessagesFromListText, DecodesEachMessageKeepingItsText) {
    auto messages = messagesFromListText(kPage);
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 3u);
    const auto& first = (*messages)[0].value;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id(), 7);
    EXPECT_EQ(first->metaData(), Json::parse(R"({"k": [1, 2.5]})"));
    ASSERT_TRUE(first->rawMessage());
    EXPECT_EQ(*first->rawMessage(), Json::parse(kPage)["data"][0]);
    ASSERT_TRUE((*messages)[1].error);
    EXPECT_EQ((*messages)[1].error->errorCode(), "ERROR_INVALID_MESSAGE_ID");
    ASSERT_TRUE((*messages)[2].value);
    EXPECT_EQ((*messages)[2].value->rawMessage()->at("data").at("customData").at("q"), "?");

    std::string failure;
    EXPECT_FALSE(messagesFromListText(R"({"data": {}})", &failure));
    EXPECT_EQ(failure, "The reply has no \"data\" array");
    EXPECT_FALSE(messagesFromListText("{", &failure));
    EXPECT_FALSE(failure.empty());
}

// A text past simdjson's size goes through the tree parser, with the same messages and raw texts.
TEST(MessagesFromListText, ALargePageGivesTheSameMessages) {
    const std::string longText(5 << 20, 'x');
    const std::string first = R"({"id": "1", "category": "message", "type": "text", "data": {"text": ")" +
                              longText + R"("}})";
    const std::string second = R"({"id": "2", "category": "message", "type": "text", "data": {"text": "b"}})";
    auto messages = messagesFromListText("{\"data\": [" + first + ", " + second + "]}");
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 2u);
    ASSERT_TRUE((*messages)[0].value && (*messages)[1].value);
    EXPECT_EQ((*messages)[0].value->id(), 1);
    EXPECT_EQ((*messages)[0].value->rawMessage()->at("data").at("text").get_ref<const std::string&>().size(),
              std::size_t{5 << 20});
    EXPECT_EQ(*(*messages)[1].value->rawMessage(), Json::parse(second));
}

// Entities are read from several threads: the text is parsed once, and every reader sees that value.
TEST(MessagesFromListText, RawMessageIsBuiltOnceForConcurrentReaders) {
    auto messages = messagesFromListText(kPage);
    ASSERT_TRUE(messages && (*messages)[0].value);
    const auto message = (*messages)[0].value;
    std::vector<const std::optional<Json>*> seen(4, nullptr);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&, i] { seen[i] = &message->rawMessage(); });
    for (auto& reader : readers) reader.join();
    for (const auto* raw : seen) {
        EXPECT_EQ(raw, seen[0]);
        ASSERT_TRUE(*raw);
        EXPECT_EQ((*raw)->at("sentAt"), 1700000000);
    }
    message->setRawMessageText("{\"id\":\"9\"}");
    EXPECT_EQ(message->rawMessage()->at("id"), "9");
    message->setRawMessageText("not json");
    EXPECT_FALSE(message->rawMessage());
    message->setRawMessage(Json{{"id", "10"}});
    EXPECT_EQ(message->rawMessage()->at("id"), "10");
    message->setRawMessage(std::nullopt);
    EXPECT_FALSE(message->rawMessage());
}

// Each thread keeps parsers of its own; several decoding at once share nothing.
TEST(MessagesFromListText, ThreadsDecodeAtOnce) {
    std::vector<std::size_t> decoded(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                auto messages = messagesFromListText(kPage);
                if (messages && (*messages)[0].value && (*messages)[0].value->rawMessage()) ++decoded[i];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(decoded, (std::vector<std::size_t>{20, 20, 20, 20}));
}

}  // namespace
