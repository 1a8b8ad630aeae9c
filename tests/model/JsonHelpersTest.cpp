// The reply helpers: "data" unwrapping, the error envelope and the strict parser's limits.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "model/JsonHelpers.hpp"

using palvero::Json;
using namespace palvero::detail;

namespace {

// Runs reply bodies through the helpers that turn text into a value or an exception.
// parseResponseData may return a value, an error or neither: a valid object without "data" gives
// neither. exceptionFromErrorBody must produce an exception for whatever body it gets, falling
// back to a general code when the envelope is unusable. exceptionFromError wraps a failure that is
// already known. Two tables cover the bodies, and separate tests cover nesting depth and the
// wrapped failures.
struct DataCase {
    const char* name;
    std::string body;
    // Kept apart from value because null is a legitimate result: {"data":null} expects a value
    // that is null, and {} expects none, though both rows list nullptr.
    bool hasValue;
    Json value;
    std::string errorCode;         // "" when no error is expected
    std::string errorDescription;  // checked when non-empty
};

class ParseResponseData : public ::testing::TestWithParam<DataCase> {};

TEST_P(ParseResponseData, Unwraps) {
    const DataCase& c = GetParam();
    auto result = parseResponseData(c.body);
    EXPECT_EQ(result.value.has_value(), c.hasValue);
    // The second half of the condition avoids dereferencing an empty result after the expectation
    // above has failed, since that one does not stop the test.
    if (c.hasValue && result.value) {
        EXPECT_EQ(*result.value, c.value);
    }
    if (c.errorCode.empty()) {
        EXPECT_FALSE(result.error) << result.error->errorDescription();
    } else {
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->errorCode(), c.errorCode);
        // Parser messages are not pinned word for word. Rows without a description only require,
        // below, that the text is not empty.
        if (!c.errorDescription.empty()) {
            EXPECT_EQ(result.error->errorDescription(), c.errorDescription);
        }
        EXPECT_FALSE(result.error->errorDescription().empty());
    }
}

const std::string kNotValid = "The provided JSON is not valid.";

// What matters is whether "data" is present, not whether its value is truthy: null and false are
// both returned. The top level must be an object, so an array, a number, a text or null there is
// an error although each is valid JSON. The byte 0xFF cannot occur in UTF-8, so the last body is
// refused even though its structure is intact.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseResponseData,
    ::testing::Values(
        DataCase{"object_data", R"({"data":{"uid":"a"}})", true, Json{{"uid", "a"}}, "", ""},
        DataCase{"empty_object", "{}", false, nullptr, "", ""},
        DataCase{"no_data_member", R"({"meta":{}})", false, nullptr, "", ""},
        DataCase{"null_data", R"({"data":null})", true, nullptr, "", ""},
        DataCase{"array_data", R"({"data":[1,2]})", true, Json::array({1, 2}), "", ""},
        DataCase{"text_data", R"({"data":"ok"})", true, "ok", "", ""},
        DataCase{"false_data", R"({"data":false})", true, false, "", ""},
        DataCase{"top_level_array", "[1,2]", false, nullptr, "ERROR_JSON_EXCEPTION", kNotValid},
        DataCase{"html_page", "<html><body>502</body></html>", false, nullptr, "ERROR_JSON_EXCEPTION", ""},
        DataCase{"empty_body", "", false, nullptr, "ERROR_JSON_EXCEPTION", ""},
        DataCase{"bare_number", "42", false, nullptr, "ERROR_JSON_EXCEPTION", ""},
        DataCase{"bare_text", R"("data")", false, nullptr, "ERROR_JSON_EXCEPTION", ""},
        DataCase{"bare_null", "null", false, nullptr, "ERROR_JSON_EXCEPTION", ""},
        DataCase{"truncated", R"({"data":{"uid":)", false, nullptr, "ERROR_JSON_EXCEPTION", ""},
        DataCase{"trailing_garbage", R"({"data":1} x)", false, nullptr, "ERROR_JSON_EXCEPTION", ""},
        DataCase{"invalid_utf8", "{\"data\":\"\xff\"}", false, nullptr, "ERROR_JSON_EXCEPTION", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseResponseData, DeepNestingIsRefusedNotFollowed) {
    // The text is well formed, with 100000 opening and as many closing brackets, so the depth
    // alone must cause the refusal. A reader that recursed once per level could run out of stack.
    const std::string body = "{\"data\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    auto result = parseResponseData(body);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->errorCode(), "ERROR_JSON_EXCEPTION");
    // Brackets inside strings do not count as nesting.
    const std::string quoted = R"({"data":")" + std::string(100000, '[') + "\"}";
    auto ok = parseResponseData(quoted);
    EXPECT_FALSE(ok.error);
}

struct EnvelopeCase {
    const char* name;
    std::string body;
    std::string code;
    // Optional instead of "" for unchecked, because an empty message is itself an expected result
    // in the "texts_unchanged" row.
    std::optional<std::string> description;  // checked when given; otherwise it must say something
};

class ErrorBody : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(ErrorBody, ReadsEnvelopeOrFallsBack) {
    const EnvelopeCase& c = GetParam();
    palvero::PalveroException e = exceptionFromErrorBody(c.body);
    EXPECT_EQ(e.errorCode(), c.code);
    if (c.description) {
        EXPECT_EQ(e.errorDescription(), *c.description);
    } else {
        EXPECT_FALSE(e.errorDescription().empty());
    }
}

// The envelope counts only if code and message are both texts. With the message missing even the
// valid code "E" is lost, and the number 401 is not converted. Usable texts come through
// untrimmed, as " x " shows, and further members are ignored.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ErrorBody,
    ::testing::Values(
        EnvelopeCase{"envelope", R"({"error":{"code":"ERR_UID_NOT_FOUND","message":"No user."}})",
                     "ERR_UID_NOT_FOUND", std::string("No user.")},
        EnvelopeCase{"texts_unchanged", R"({"error":{"code":" x ","message":"","extra":1},"data":{}})", " x ",
                     std::string()},
        EnvelopeCase{"missing_message", R"({"error":{"code":"E"}})", "SOMETHING_WENT_WRONG", std::nullopt},
        EnvelopeCase{"numeric_code", R"({"error":{"code":401,"message":"m"}})", "SOMETHING_WENT_WRONG",
                     std::nullopt},
        EnvelopeCase{"null_code", R"({"error":{"code":null,"message":"m"}})", "SOMETHING_WENT_WRONG",
                     std::nullopt},
        EnvelopeCase{"error_is_text", R"({"error":"E"})", "SOMETHING_WENT_WRONG", std::nullopt},
        EnvelopeCase{"no_error", R"({"data":{}})", "SOMETHING_WENT_WRONG", std::nullopt},
        EnvelopeCase{"top_level_array", R"([{"error":{"code":"E","message":"m"}}])", "SOMETHING_WENT_WRONG",
                     std::nullopt},
        EnvelopeCase{"not_json", "Bad Gateway", "SOMETHING_WENT_WRONG", std::nullopt},
        EnvelopeCase{"empty", "", "SOMETHING_WENT_WRONG", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Accepts either a text or a standard exception, whose what() becomes the description.
TEST(ExceptionFromError, KeepsTheFailureDescription) {
    // The comparison covers the code too: a failure wrapped this way is reported as a JSON error.
    EXPECT_EQ(exceptionFromError("key \"uid\" missing"),
              palvero::PalveroException("ERROR_JSON_EXCEPTION", "key \"uid\" missing"));
    std::runtime_error failure("connection reset");
    EXPECT_EQ(exceptionFromError(failure).errorDescription(), "connection reset");
}

}  // namespace
