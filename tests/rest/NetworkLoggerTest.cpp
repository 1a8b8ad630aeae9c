// The request dump: its exact layout, and that no credential reaches it.
#include "rest/NetworkLogger.hpp"

#include <gtest/gtest.h>

#include "rest/RestFixture.hpp"

namespace palvero::detail {
namespace {

using platform::HttpRequest;

// `log` puts these banners around the dump; `dumpText` returns the text without them.
const std::string kStart = "\n - - - - - - - - - - OUTGOING - - - - - - - - - - \n\n";
const std::string kEnd = "\n - - - - - - - - - -  END - - - - - - - - - - \n\n";

class NetworkLoggerTest : public RestFixture {};

TEST_F(NetworkLoggerTest, PrintsNothingWhileDebugPrintingIsOff) {
    HttpRequest r;
    r.url = "https://" + kApiHost + "/v3.0/me";
    NetworkLogger::log(r);
    EXPECT_EQ(output(), "");
}

TEST_F(NetworkLoggerTest, PrintsTheRequestBetweenTheBannersWithoutCredentialFields) {
    enableDebugPrinting(true);
    HttpRequest r;
    r.method = "POST";
    r.url = "https://" + kApiHost + "/v3.0/groups/g%201/members?per_page=2&q=a%26b";
    // Only `appId` and the empty `resource` should be printed. "APPTOKEN" shows that credential
    // names are matched whatever their letter case.
    r.headers = {{"appId", "abc"},   {"authToken", "t1"},           {"apiKey", "k1"},
                 {"APPTOKEN", "a1"}, {"Authorization", "Bearer x"}, {"resource", ""}};
    r.body = R"({"members":["u2"]})";
    NetworkLogger::log(r);
    // The first line repeats the URL as it is, while the request line shows it decoded: "g%201"
    // becomes "g 1" and "a%26b" becomes "a&b". An empty header value leaves two spaces after its
    // colon.
    EXPECT_EQ(output(), kStart + r.url + " \n\n\n" +
                            "POST /v3.0/groups/g 1/members?per_page=2&q=a&b HTTP/1.1 \n\nHOST: " + kApiHost +
                            "\n" + "appId: abc \n" + "resource:  \n" + "\n " + R"({"members":["u2"]})" +
                            "\n" + kEnd);
}

// Debug printing is not turned on here: the switch governs `log`, and `dumpText` builds its text
// regardless.
TEST_F(NetworkLoggerTest, BodiesAreShownOnlyWhenTheyHoldNoCredentialAndAreText) {
    HttpRequest r;
    r.url = "https://" + kApiHost + "/v3.0/me";
    struct Case {
        const char* name;
        std::optional<std::string> body;
        // What follows the HOST line. A body withheld for a credential key, at any depth, leaves
        // nothing at all, while one that is not UTF-8 still leaves the line break and space.
        std::string tail;
    } cases[] = {
        {"no body", std::nullopt, ""},
        {"plain", R"({"guid":"g1"})",
         "\n "
         R"({"guid":"g1"})"},
        {"group password", R"({"guid":"g1","password":"p"})", ""},
        {"nested key", R"({"data":{"apiKey":"k"}})", ""},
        {"app token in a list", R"([{"appToken":"x"}])", ""},
        {"not UTF-8", "\xff\xfe", "\n "},
        {"not JSON", "a=b", "\n a=b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r.body = c.body;
        // The "?" is printed even though this URL has no query.
        EXPECT_EQ(NetworkLogger::dumpText(r),
                  r.url + " \n\n\nGET /v3.0/me? HTTP/1.1 \n\nHOST: " + kApiHost + "\n" + c.tail);
    }
    HttpRequest upload;
    upload.method = "POST";
    upload.url = "https://" + kApiClientHost + "/v3.0/messages";
    upload.multipart = {{"receiver", "u2", std::nullopt, std::nullopt},
                        {"file", "hello", "a.txt", "text/plain"}};
    // Only the data of the parts is shown, joined without names or separators: "u2" and "hello"
    // give "u2hello".
    EXPECT_TRUE(NetworkLogger::dumpText(upload).ends_with("\n u2hello"));
    // One part that is not UTF-8 blanks the whole body, the readable "u2" included.
    upload.multipart[1].data = "\xff";
    EXPECT_TRUE(NetworkLogger::dumpText(upload).ends_with("HOST: " + kApiClientHost + "\n\n "));
}

}  // namespace
}  // namespace palvero::detail
