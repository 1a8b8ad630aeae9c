// The message factory: which reader each category and type reach.
#include <gtest/gtest.h>

#include "palvero/model/BaseMessage.hpp"

using palvero::BaseMessage;
using palvero::Json;
using Kind = BaseMessage::BaseMessageTypes;

namespace {

// One category and type pair with the outcome the factory should give it. The two keys are
// optional separately, so a row can leave out either one.
struct Case {
    const char* category;  // nullptr: key absent
    const char* type;
    std::optional<Kind> kind;  // none: no message and no error
};

// The rows show category deciding first. "custom" and "call" give their kind for a type that is
// unrelated or, for a call, absent, while "message" also needs a type it knows. Matching is exact,
// so "Text" and "Message" reach no reader.
TEST(MessageFactory, Routes) {
    for (const Case& c : std::vector<Case>{{"message", "text", Kind::textMessage},
                                           {"message", "image", Kind::mediaMessage},
                                           {"message", "video", Kind::mediaMessage},
                                           {"message", "audio", Kind::mediaMessage},
                                           {"message", "file", Kind::mediaMessage},
                                           {"message", "custom", Kind::customMessage},
                                           {"custom", "text", Kind::customMessage},
                                           {"custom", "anything", Kind::customMessage},
                                           {"call", "text", Kind::call},
                                           {"call", nullptr, Kind::call},
                                           {"action", "groupMember", Kind::actionMessage},
                                           {"message", "groupMember", std::nullopt},
                                           {"message", "Text", std::nullopt},
                                           {"message", nullptr, std::nullopt},
                                           {"Message", "text", std::nullopt},
                                           {"chat", "text", std::nullopt},
                                           {nullptr, "text", std::nullopt}}) {
        // The base object has an id and a data object because readers refuse a message lacking
        // them; without these a row could fail for a reason that has nothing to do with routing.
        Json d = Json::parse(R"({"id":"4","receiverType":"user","receiver":"b","data":{}})");
        if (c.category) d["category"] = c.category;
        if (c.type) d["type"] = c.type;
        auto r = BaseMessage::baseMessageFromJSON(d);
        // An absent key shows as "-", since building a std::string from a null pointer is
        // undefined.
        const std::string label = std::string(c.category ? c.category : "-") + "/" + (c.type ? c.type : "-");
        EXPECT_FALSE(r.error) << label << ": " << (r.error ? r.error->errorDescription() : "");
        if (c.kind) {
            // This has to stop the test on failure, because the next line dereferences r.value.
            ASSERT_TRUE(r.value) << label;
            EXPECT_EQ(r.value->messgeTypeFromBaseMessage(), *c.kind) << label;
        } else {
            EXPECT_FALSE(r.value) << label;
        }
    }
}

TEST(MessageFactory, EdgeDictionaries) {
    // Values that are no object, an object without a category, and a category that is a number or
    // null end like an unknown category: neither message nor error.
    for (const Json& d :
         {Json::object(), Json::array(), Json("x"), Json{{"category", 5}}, Json{{"category", nullptr}}}) {
        auto r = BaseMessage::baseMessageFromJSON(d);
        EXPECT_FALSE(r.value || r.error) << d.dump();
    }
    // Reader errors pass through unchanged.
    auto bad =
        BaseMessage::baseMessageFromJSON(Json::parse(R"({"category":"message","type":"text","data":{}})"));
    // Category and type do lead to the text reader here, and the missing id makes it refuse.
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->errorCode(), "ERROR_INVALID_MESSAGE_ID");
    auto noData =
        BaseMessage::baseMessageFromJSON(Json::parse(R"({"id":"1","category":"message","type":"image"})"));
    // The id is valid this time, so the missing data object is what gets reported, under a
    // different code.
    ASSERT_TRUE(noData.error);
    EXPECT_EQ(noData.error->errorCode(), "ERROR_JSON_EXCEPTION");
}

}  // namespace
