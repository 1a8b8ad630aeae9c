// Building a request from an EndPoint: roads, query, headers, body defaults, hosts and paths.
#include <gtest/gtest.h>

#include "rest/ApiConnection.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/RestFixture.hpp"

namespace palvero::detail {
namespace {

using platform::HttpRequest;

// Builds requests from hand-filled endpoints and compares URL, method, headers and body with
// literal expectations, without sending anything. Hosts, login values and the resource id come
// from process-wide state that the base fixture fills before each test, so a test that changes
// this state affects what it builds afterwards. Path templates and the route table are also
// checked on their own, because they supply the paths that endpoints carry.
class RequestBuildingTest : public RestFixture {
  protected:
    // A failed build is reported here with its description, and the test goes on with an empty
    // request, so later expectations fail instead of reading an empty optional.
    static HttpRequest build(const EndPoint& endPoint) {
        auto result = ApiConnection::buildRequest(endPoint);
        EXPECT_FALSE(result.error) << result.error->errorDescription();
        return result.value.value_or(HttpRequest{});
    }
    static EndPoint endPoint(HTTPMethod method, std::string path) {
        EndPoint e;
        e.httpMethod = method;
        e.path = std::move(path);
        return e;
    }
};

TEST_F(RequestBuildingTest, QueryRoadOnlyForGetWithoutBody) {
    const std::string base = "https://" + kApiHost;
    struct Case {
        const char* name;
        EndPoint endPoint;
        std::string url;
        std::optional<std::string> body;
    };
    EndPoint plain = endPoint(HTTPMethod::get, "/v3.0/users");
    EndPoint emptyQuery = plain;
    emptyQuery.query = Json::object();
    // The query stands in the path itself here. The empty query object set below must leave it
    // alone, while the page item in the later copy replaces all of it.
    EndPoint carried = endPoint(HTTPMethod::get, "/v3.0/messages?unread=1&count=1");
    carried.query = Json::object();
    EndPoint items = plain;
    // The number 1 gives a bare name with no equals sign, reserved characters and the space are
    // percent-encoded, and the comma stays. Items come out in key order, so hideDeleted precedes
    // per_page although it is written second.
    items.query = Json{{"per_page", "30"}, {"hideDeleted", 1}, {"searchKey", "a&b=c+d #e%"}, {"tags", "x,y"}};
    EndPoint replaced = carried;
    replaced.query = Json{{"page", "2"}};
    EndPoint getWithBody = plain;
    getWithBody.body = Json{{"a", 1}};
    getWithBody.query = Json{{"ignored", "yes"}};
    EndPoint postWithQuery = endPoint(HTTPMethod::post, "/v3.0/users");
    postWithQuery.query = Json{{"ignored", "yes"}};

    Case cases[] = {
        {"no query", plain, base + "/v3.0/users", std::nullopt},
        {"empty query", emptyQuery, base + "/v3.0/users", std::nullopt},
        {"path query kept", carried, base + "/v3.0/messages?unread=1&count=1", std::nullopt},
        {"items encoded, numbers bare", items,
         base + "/v3.0/users?hideDeleted&per_page=30&searchKey=a%26b%3Dc%2Bd%20%23e%25&tags=x,y",
         std::nullopt},
        {"items replace the path's query", replaced, base + "/v3.0/messages?page=2", std::nullopt},
        {"GET with body sends the body, no query", getWithBody, base + "/v3.0/users", R"({"a":1})"},
        {"POST ignores the query", postWithQuery, base + "/v3.0/users", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest r = build(c.endPoint);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.method, std::string(rawValue(c.endPoint.httpMethod)));
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.timeoutMs, 60'000);
    }
}

TEST_F(RequestBuildingTest, JsonBodyGetsContentTypeAndAcceptUnlessTheHeadersSetContentType) {
    EndPoint del = endPoint(HTTPMethod::delete_, "/v3.0/groups/g1/members");
    del.body = Json{{"members", Json::array({"u2"})}};
    HttpRequest r = build(del);
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.body, R"({"members":["u2"]})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Accept"), "application/json");

    EndPoint own = endPoint(HTTPMethod::put, "/v3.0/me");
    own.body = Json{{"a", 1}};
    // Written in lower case to show that field names are matched without regard to case. The
    // caller's own type stays, and the Accept default is left out along with the Content-Type
    // default.
    own.headers = {{"content-type", "text/plain"}};
    r = build(own);
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_FALSE(r.header("Accept"));

    HttpRequest post = build(endPoint(HTTPMethod::post, "/v3.0/me"));
    EXPECT_FALSE(post.body);
    EXPECT_FALSE(post.header("Content-Type"));
    EXPECT_FALSE(post.header("Accept"));

    // A text that is not UTF-8 cannot be written as JSON: no request, an error instead.
    enableDebugPrinting(true);
    EndPoint broken = endPoint(HTTPMethod::post, "/v3.0/users");
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so serializing this body fails.
    broken.body = Json{{"name", std::string("\xff\xfe")}};
    // Calls buildRequest directly because the build helper would record the expected error as a
    // test failure.
    auto refused = ApiConnection::buildRequest(broken);
    EXPECT_FALSE(refused.value);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->errorCode(), "ERROR_JSON_EXCEPTION");
    EXPECT_NE(output().find("could not be written as JSON"), std::string::npos);
}

TEST_F(RequestBuildingTest, HeaderMapsFollowTheStoredLoginState) {
    EndPoint e = endPoint(HTTPMethod::get, "/v3.0/me");
    e.headers = ApiConnection().defaultHeaders();
    HttpRequest r = build(e);
    EXPECT_EQ(r.header("appId"), "abc");
    EXPECT_EQ(r.header("authToken"), "secret-token");
    EXPECT_EQ(r.header("resource"), "res-1");
    EXPECT_EQ(r.header("sdk"), "ios@3.0.2");
    EXPECT_EQ(r.header("chatApiVersion"), "v3.0");

    // Removes the token from the stored login, while the next line empties the resource id instead
    // of removing it. The request shows the difference: no field at all against a field with an
    // empty value.
    setStored({"u1", "abc", std::nullopt, std::nullopt});
    facadeState().update([](FacadeValues& v) { v.resourceId = ""; });
    e.headers = ApiConnection().defaultHeaders();
    r = build(e);
    EXPECT_FALSE(r.header("authToken")) << "an absent value sends no field";
    EXPECT_EQ(r.header("resource"), "") << "an empty resource id is sent as an empty value";

    // Without a token the map keeps authToken as an entry with no value and adds resource and sdk.
    // Once a token is stored below, it holds just appId and authToken.
    HeaderMap session = ApiConnection::makeSessionHeaders();
    EXPECT_EQ(
        session,
        (HeaderMap{{"appId", "abc"}, {"authToken", std::nullopt}, {"resource", ""}, {"sdk", "ios@3.0.2"}}));
    setStored({"u1", "abc", "t", std::nullopt});
    EXPECT_EQ(ApiConnection::makeSessionHeaders(), (HeaderMap{{"appId", "abc"}, {"authToken", "t"}}));

    EXPECT_EQ(ApiConnection::makeKeyHeaders("k-1", "apiKey"),
              (HeaderMap{{"apiKey", "k-1"}, {"appId", "abc"}}));

    HeaderMap token = ApiConnection::makeTokenHeaders("tok");
    // The held resource id was emptied above, so makeTokenHeaders had to make one and keep it.
    // Reading it afterwards gives the same id that the map carries.
    const std::string made = currentResourceId();
    EXPECT_TRUE(made.starts_with("ios-")) << made;
    EXPECT_EQ(token, (HeaderMap{{"authToken", "tok"}, {"appId", "abc"}, {"resource", made}}));
    EXPECT_EQ(ApiConnection::makeTokenHeaders("tok")["resource"], made) << "a held id is reused";
}

TEST_F(RequestBuildingTest, BasesOfEveryHostKind) {
    // The extension host is stored bare and gets its scheme when the URL is built, whereas the
    // metrics host is stored with scheme and /v1, so /ping ends up as /v1/ping.
    setExtensionHost("slug-eu.palvero.chat");
    struct Case {
        HostKind kind;
        std::string path;
        std::string url;
    } cases[] = {
        {HostKind::api, "/v3.0/me", "https://" + kApiHost + "/v3.0/me"},
        {HostKind::apiClient, "/v3.0/messages", "https://" + kApiClientHost + "/v3.0/messages"},
        {HostKind::extensionHost, "/v1/run", "https://slug-eu.palvero.chat/v1/run"},
        {HostKind::metrics, "/ping", "https://metrics-eu.palvero.chat/v1/ping"},
        {HostKind::fullURL, "https://other.palvero.chat/x", "https://other.palvero.chat/x"},
    };
    for (const auto& c : cases) {
        EndPoint e;
        e.hostKind = c.kind;
        e.path = c.path;
        // baseURL already includes the path, so for these endpoints without a query it equals the
        // built URL.
        EXPECT_EQ(ApiConnection::baseURL(e), c.url);
        EXPECT_EQ(build(e).url, c.url);
    }
}

TEST_F(RequestBuildingTest, UrlsThatCannotBeFormedAreErrors) {
    facadeState().update([](FacadeValues& v) { v.apiHost = ""; });
    EndPoint noHost = endPoint(HTTPMethod::get, "/v3.0/me");
    // No chat host is stored, so this route gives an empty text and the full URL is empty.
    EndPoint emptyFull = endPoint(HTTPMethod::get, url(ApiRoute::onlineMembers));
    emptyFull.hostKind = HostKind::fullURL;
    EndPoint blank = endPoint(HTTPMethod::get, "https://a b.palvero.chat/x");
    blank.hostKind = HostKind::fullURL;
    for (const EndPoint& e : {noHost, emptyFull, blank}) {
        auto result = ApiConnection::buildRequest(e);
        EXPECT_FALSE(result.value) << e.path;
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->errorCode(), "ERROR_JSON_EXCEPTION");
    }
}

TEST_F(RequestBuildingTest, IdsAreSplicedAsOneEncodedSegmentEach) {
    EXPECT_EQ(apiPath("/users/%@/auth_tokens", {"u1"}), "/v3.0/users/u1/auth_tokens");
    // Each placeholder takes the next id in order. A slash inside an id becomes %2F, so a/../b
    // stays one segment; its inner dots are left alone.
    EXPECT_EQ(apiPath("/groups/%@/members/%@", {"g 1", "a/../b"}), "/v3.0/groups/g%201/members/a%2F..%2Fb");
    EXPECT_EQ(apiPath("/messages/%@", {std::int64_t{42}}), "/v3.0/messages/42");
    // An id made up only of dots has the dots encoded too, since a bare . or .. segment has a
    // special meaning in a URL path.
    EXPECT_EQ(apiPath("/users/%@/auth_tokens", {".."}), "/v3.0/users/%2E%2E/auth_tokens");
    EXPECT_EQ(apiPath("/users/%@", {"."}), "/v3.0/users/%2E");
    EXPECT_EQ(apiPath("/users/%@", {"x?admin=1#f"}), "/v3.0/users/x%3Fadmin=1%23f");
    EXPECT_EQ(apiPath("/users/%@", {"mail+tag@host.com"}), "/v3.0/users/mail+tag@host.com");
    // The first two bytes are the UTF-8 form of one letter and are encoded one by one; the percent
    // sign itself becomes %25.
    EXPECT_EQ(apiPath("/users/%@", {"\xC3\xA9%"}), "/v3.0/users/%C3%A9%25");

    // Whatever the id, the built request stays on its route.
    EndPoint e;
    // This id holds parent steps, a question mark and a hash. Parsing the built URL shows that
    // they neither change the path's segments nor open a query.
    e.path = apiPath("/users/%@/auth_tokens", {"../../me?x=1#"});
    auto parts = platform::parseUrl(build(e).url);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->host, kApiHost);
    EXPECT_EQ(parts->path, "/v3.0/users/..%2F..%2Fme%3Fx=1%23/auth_tokens");
    EXPECT_FALSE(parts->query);
}

TEST_F(RequestBuildingTest, RouteTable) {
    EXPECT_EQ(url(ApiRoute::apiBase), "https://" + kApiHost);
    EXPECT_EQ(url(ApiRoute::authTokens), "/v3.0/users/%@/auth_tokens");
    EXPECT_EQ(url(ApiRoute::unreadCountByReceiverType), "/v3.0/messages?receiverType=%@&unread=1&count=1%@");
    EXPECT_EQ(url(ApiRoute::metricsBase), "https://metrics-eu.palvero.chat/v1");
    EXPECT_EQ(url(ApiRoute::ping), "/ping");
    EXPECT_EQ(url(ApiRoute::onlineMembers), "") << "no chat host stored";
    // With an app id and a chat host stored, the URL's host is the two joined by a dot. If either
    // is missing, the route is empty.
    setStored({"u1", "abc", "t", "chat-eu.palvero.chat"});
    EXPECT_EQ(url(ApiRoute::onlineMembers), "https://abc.chat-eu.palvero.chat/api/v1/online-members");
    setStored({"u1", std::nullopt, "t", "chat-eu.palvero.chat"});
    EXPECT_EQ(url(ApiRoute::onlineMembers), "");

    for (auto [text, method] : {std::pair{"GET", HTTPMethod::get}, std::pair{"POST", HTTPMethod::post},
                                std::pair{"PUT", HTTPMethod::put}, std::pair{"DELETE", HTTPMethod::delete_},
                                std::pair{"PATCH", HTTPMethod::patch}}) {
        EXPECT_EQ(rawValue(method), text);
        EXPECT_EQ(httpMethodFromRaw(text), method);
    }
    EXPECT_FALSE(httpMethodFromRaw("get"));
    EXPECT_FALSE(httpMethodFromRaw("HEAD"));
}

}  // namespace
}  // namespace palvero::detail
