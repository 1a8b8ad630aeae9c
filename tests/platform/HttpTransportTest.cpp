// The libcurl transport against the loopback test service: what goes on the wire, what comes back,
// TLS trust, faults, and exactly one completion on the event loop per request.
#include "platform/HttpTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "platform/AsioEventLoop.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestService.hpp"

namespace palvero::platform {
namespace {

using test::RecordedRequest;
using test::ScriptedResponse;
using test::TestService;
using namespace std::chrono_literals;

// Upper limit for waiting on a completion. It is generous because it is reached only when
// something fails.
constexpr auto kDeadline = 20s;
const std::string kHost = "abc.api-eu.palvero.chat";

// An answer together with whether its completion ran on the event loop's thread.
struct Outcome {
    HttpResponse response;
    bool onLoop = false;
};

// Joins a real event loop, the loopback service and the transport under test. Transports are
// created inside the tests, so they are destroyed before the service and the fixture's hold on the
// loop.
class HttpTransportTest : public ::testing::Test {
  protected:
    std::shared_ptr<AsioEventLoop> loop = std::make_shared<AsioEventLoop>();
    TestService service;

    // Puts the fixture's loop into whatever options it is given, so that roundTrip can check the
    // completion against that same loop.
    std::unique_ptr<CurlHttpTransport> makeTransport(CurlTransportOptions options) {
        options.loop = loop;
        return std::make_unique<CurlHttpTransport>(std::move(options));
    }
    std::unique_ptr<CurlHttpTransport> makeTransport() { return makeTransport(service.transportOptions()); }

    // Sends one request and waits for its completion; fails the test when a second one comes.
    Outcome roundTrip(HttpTransport& transport, HttpRequest request) {
        // The promise and the counter are shared with the completion, because it may still arrive
        // after this method has given up waiting and returned.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto future = promise->get_future();
        transport.send(std::move(request), [promise, calls, loop = loop](HttpResponse response) {
            // Setting a promise twice throws, so the counter lets only the first completion
            // through and turns a second one into a test failure. A second completion is noticed
            // only if it comes while the test program is still running.
            if (calls->fetch_add(1) == 0)
                promise->set_value({std::move(response), loop->isLoopThread()});
            else
                ADD_FAILURE() << "second completion";
        });
        if (future.wait_for(kDeadline) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return {};
        }
        return future.get();
    }

    static HttpRequest request(std::string method, std::string path,
                               std::optional<std::string> body = std::nullopt) {
        // The URL names the public host without a port, which means 443 for https. The connection
        // options lead it to the loopback service, so name checks work on the real host name.
        HttpRequest r;
        r.method = std::move(method);
        r.url = "https://" + kHost + path;
        r.body = std::move(body);
        return r;
    }
};

TEST_F(HttpTransportTest, SendsExactlyWhatTheRequestHoldsAndHandsBackTheAnswer) {
    ScriptedResponse answer = ScriptedResponse::json(201, Json{{"data", {{"ok", true}}}});
    answer.headers.emplace_back("X-Trace", "t1");
    service.route("POST", kHost, "/v3.0/users", answer);
    auto transport = makeTransport();

    // The query is part of the URL here and must arrive apart from the path, as the checks on path
    // and query below show.
    HttpRequest r = request("POST", "/v3.0/users?per_page=2", R"({"uid":"u1"})");
    r.headers = {{"appId", "abc"},
                 {"resource", ""},
                 {"Content-Type", "application/json"},
                 {"Accept", "application/json"}};
    Outcome out = roundTrip(*transport, r);

    EXPECT_FALSE(out.response.hasError()) << out.response.errorDescription;
    EXPECT_TRUE(out.onLoop);
    EXPECT_EQ(out.response.status, 201);
    EXPECT_EQ(out.response.body, R"({"data":{"ok":true}})");
    // The service sent "X-Trace", so this also shows that header names are looked up without
    // regard to case.
    EXPECT_EQ(out.response.header("x-trace"), "t1");

    ASSERT_EQ(service.requestCount(), 1u);
    const RecordedRequest got = service.requests()[0];
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.host, kHost);
    EXPECT_EQ(got.path, "/v3.0/users");
    EXPECT_EQ(got.query, "per_page=2");
    EXPECT_EQ(got.body, R"({"uid":"u1"})");
    EXPECT_EQ(got.header("appId"), "abc");
    EXPECT_EQ(got.header("resource"), "") << "an empty value is still sent";
    EXPECT_EQ(got.header("Content-Type"), "application/json");
    EXPECT_EQ(got.header("Accept"), "application/json");
    // libcurl adds an Accept field of its own unless the request replaces it. A count of one shows
    // that the caller's field took its place and was not sent beside it.
    EXPECT_EQ(got.headerCount("Accept"), 1u);
    EXPECT_FALSE(got.header("Expect"));
    EXPECT_FALSE(got.header("User-Agent"));
}

TEST_F(HttpTransportTest, AddsNoDefaultFieldsOfItsOwnForAnyVerb) {
    service.route("", "", "", ScriptedResponse::text(204, ""));
    auto transport = makeTransport();
    // Some pairs are unusual on purpose. Giving libcurl a body normally turns the request into a
    // POST, so GET, DELETE and PATCH with a body check that the verb survives.
    struct Case {
        std::string method;
        std::optional<std::string> body;
    } cases[] = {{"GET", std::nullopt},    {"POST", std::nullopt},  {"PUT", std::nullopt},
                 {"DELETE", R"({"a":1})"}, {"PATCH", R"({"b":2})"}, {"GET", R"({"c":3})"}};
    for (const auto& c : cases) {
        // The service is reset and routed again in each pass, so that the count of one and
        // requests()[0] refer to the current verb.
        service.reset();
        service.route("", "", "", ScriptedResponse::text(204, ""));
        Outcome out = roundTrip(*transport, request(c.method, "/v3.0/x", c.body));
        SCOPED_TRACE(c.method + (c.body ? " with body" : ""));
        EXPECT_EQ(out.response.status, 204);
        ASSERT_EQ(service.requestCount(), 1u);
        const RecordedRequest got = service.requests()[0];
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.body, c.body.value_or(""));
        EXPECT_FALSE(got.header("Accept"));
        EXPECT_FALSE(got.header("Expect"));
        // For a body given as post data libcurl adds a form content type by default. The caller
        // did not ask for one, so none may appear.
        EXPECT_FALSE(got.header("Content-Type"));
        // A POST without a body has to state its zero length, or a server could not tell that no
        // body follows.
        if (c.method == "POST") {
            EXPECT_EQ(got.header("Content-Length"), "0");
        }
    }
}

TEST_F(HttpTransportTest, UploadsBodiesFarAboveOneMebibyteWithoutWaitingForContinue) {
    service.route("POST", "", "/v3.0/upload", ScriptedResponse::text(200, "done"));
    auto transport = makeTransport();
    // For large uploads over HTTP/1.1 libcurl by default sends an Expect field and waits for the
    // server's go-ahead. Nine mebibytes lie far above its limit of one, so the missing field below
    // shows that this is turned off.
    std::string big(9 * 1024 * 1024, 'x');
    // Marks every 4099th byte with a letter that depends on its position: 'a' at 0, 'r' at 4099
    // since 4099 % 26 is 17. The step is no multiple of a usual block size, so blocks that were
    // lost or swapped in transit would break the comparison.
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
    Outcome out = roundTrip(*transport, request("POST", "/v3.0/upload", big));
    EXPECT_EQ(out.response.status, 200) << out.response.errorDescription;
    ASSERT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(service.requests()[0].body, big);
    EXPECT_FALSE(service.requests()[0].header("Expect"));

    HttpRequest form = request("POST", "/v3.0/upload");
    // Each part holds a name, its content, and optionally a file name and a content type. The
    // first is a plain field, the second a file with bytes outside printable text.
    form.multipart = {{"receiver", "u2", std::nullopt, std::nullopt},
                      {"file", "\x01\x02payload", "a.bin", "application/octet-stream"}};
    service.reset();
    service.route("POST", "", "/v3.0/upload", ScriptedResponse::text(200, "done"));
    out = roundTrip(*transport, form);
    EXPECT_EQ(out.response.status, 200);
    ASSERT_EQ(service.requestCount(), 1u);
    const RecordedRequest got = service.requests()[0];
    // The boundary is generated for each request, so only the text in front of it can be compared.
    EXPECT_TRUE(got.header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
    // The blank line follows the name directly, so the plain field carries neither a file name nor
    // a content type.
    EXPECT_NE(got.body.find("name=\"receiver\"\r\n\r\nu2\r\n"), std::string::npos);
    EXPECT_NE(got.body.find("filename=\"a.bin\""), std::string::npos);
    EXPECT_NE(got.body.find("\x01\x02payload"), std::string::npos);
}

TEST_F(HttpTransportTest, TrustsOnlyTheGivenCaAndOnlyCoveredNames) {
    service.route("", "", "", ScriptedResponse::text(200, "ok"));

    // A server whose certificate comes from a CA the client does not trust.
    TestService stranger(test::CertificateSet::make({kHost}, {"127.0.0.1"}, "Stranger CA"));
    stranger.route("", "", "", ScriptedResponse::text(200, "ok"));
    CurlTransportOptions wrongCa = stranger.transportOptions();
    // The connection still goes to the second service, but the client is given the first service's
    // CA, so the certificate it receives cannot be verified.
    wrongCa.extraCaPem = service.caCertPem();
    Outcome out = roundTrip(*makeTransport(wrongCa), request("GET", "/"));
    EXPECT_EQ(out.response.error, HttpError::secureConnectionFailed) << out.response.errorDescription;
    // Zero means that no HTTP answer was received; the failure happened during the TLS handshake.
    EXPECT_EQ(out.response.status, 0);

    // No extra CA at all: the system's CAs do not know the test CA.
    CurlTransportOptions systemOnly = service.transportOptions();
    systemOnly.extraCaPem.clear();
    out = roundTrip(*makeTransport(systemOnly), request("GET", "/"));
    EXPECT_EQ(out.response.error, HttpError::secureConnectionFailed);

    // A trusted CA, but a name the certificate does not cover.
    auto transport = makeTransport();
    HttpRequest other = request("GET", "/");
    other.url = "https://abc.example.com/";
    out = roundTrip(*transport, other);
    EXPECT_EQ(out.response.error, HttpError::secureConnectionFailed);
    // A wildcard in a certificate name stands for a single label, so it cannot cover the two
    // labels x.y in front of the domain.
    other.url = "https://x.y.api-eu.palvero.chat/";
    out = roundTrip(*transport, other);
    EXPECT_EQ(out.response.error, HttpError::secureConnectionFailed);
    // Verification must fail before anything is sent, so neither service has seen a request, not
    // even one whose answer was then discarded.
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(stranger.requestCount(), 0u);
}

TEST_F(HttpTransportTest, ReportsServiceFaultsAsTransportErrors) {
    auto transport = makeTransport();
    // One fault with the request's time limit and the error it must be reported as. The first two
    // have a minute, so they cannot pass by running into the limit.
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::int64_t timeoutMs;
        HttpError expected;
    };
    ScriptedResponse slow = ScriptedResponse::text(200, "late");
    // Five seconds against a limit of 300 ms, so the timeout comes first by a wide margin.
    slow.delay = 5s;
    // A status of 200 alone does not make a success: when the body ends early, the request must be
    // reported as a lost connection.
    ScriptedResponse truncated = ScriptedResponse::text(200, std::string(64, 'z'));
    truncated.fault = ScriptedResponse::Fault::truncatedBody;
    Case cases[] = {
        {"dropped", ScriptedResponse::withFault(ScriptedResponse::Fault::dropConnection), 60'000,
         HttpError::connectionLost},
        {"truncated", truncated, 60'000, HttpError::connectionLost},
        {"slow", slow, 300, HttpError::timedOut},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is queued for one request instead of set as a route, so each pass meets just
        // its own fault.
        service.enqueue("GET", "", "/f", c.response);
        HttpRequest r = request("GET", "/f");
        r.timeoutMs = c.timeoutMs;
        Outcome out = roundTrip(*transport, r);
        EXPECT_EQ(out.response.error, c.expected) << out.response.errorDescription;
        EXPECT_FALSE(out.response.errorDescription.empty());
        EXPECT_TRUE(out.onLoop);
    }

    // Nobody listening any more.
    const int port = service.port();
    // The port was read while the service was still running. After the stop nothing accepts
    // connections there, which gives a refused connection rather than a timeout.
    service.stop();
    CurlTransportOptions closed;
    // Sends connections for port 443 to the loopback port that has just been closed.
    closed.connectTo.push_back({"", 443, "127.0.0.1", port});
    closed.extraCaPem = service.caCertPem();
    Outcome out = roundTrip(*makeTransport(closed), request("GET", "/"));
    EXPECT_EQ(out.response.error, HttpError::cannotConnect) << out.response.errorDescription;
}

// The service reads the request on a kept-alive connection and closes it without answering: it may
// have acted on the request, so only a verb that changes nothing may go out a second time.
TEST_F(HttpTransportTest, SendsAStateChangingRequestOnceWhenAReusedConnectionCloses) {
    // Serves the warm-up requests and also a repeated attempt, once the queued fault has been
    // used.
    service.route("", "", "", ScriptedResponse::text(200, "ok"));
    auto transport = makeTransport();
    // The expected number of requests is what the service sees for one send: 1 when the request is
    // not repeated, 2 when it is.
    struct Case {
        const char* method;
        std::optional<std::string> body;
        std::size_t expectedRequests;
        HttpError expected;
    };
    const Case cases[] = {
        {"POST", R"({"text":"hi"})", 1, HttpError::connectionLost},
        {"POST", std::nullopt, 1, HttpError::connectionLost},
        {"PUT", R"({"name":"n"})", 1, HttpError::connectionLost},
        {"DELETE", std::nullopt, 1, HttpError::connectionLost},
        {"PATCH", R"({"a":1})", 1, HttpError::connectionLost},
        {"GET", std::nullopt, 2, HttpError::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.body ? " with a body" : ""));
        // Leaves a kept-alive connection for the next request to reuse.
        ASSERT_EQ(roundTrip(*transport, request("GET", "/warm")).response.status, 200);
        // Taken after the warm-up, so the difference below counts only the attempts at /once.
        const std::size_t before = service.requestCount();
        // Only one fault is queued. A repeated GET therefore meets the route and gets "ok": one
        // dropped attempt plus one answered makes 2. A repeated POST would succeed the same way,
        // which is why both the error and the count are checked.
        service.enqueue(c.method, "", "/once", ScriptedResponse::withFault(ScriptedResponse::Fault::dropConnection));

        Outcome out = roundTrip(*transport, request(c.method, "/once", c.body));
        EXPECT_EQ(out.response.error, c.expected) << out.response.errorDescription;
        EXPECT_EQ(service.requestCount() - before, c.expectedRequests);
        if (c.expected == HttpError::none) {
            EXPECT_EQ(out.response.body, "ok");
        }
    }
}

TEST_F(HttpTransportTest, StopsReadingAnAnswerLargerThanTheBound) {
    CurlTransportOptions options = service.transportOptions();
    // A bound of 1024 bytes separates the three routes: 100 bytes of body fit, 65536 do not, and a
    // header of 2000 bytes breaks the bound although its body is only "small". Header bytes count
    // as well.
    options.maxReplyBytes = 1024;
    auto transport = makeTransport(options);
    ScriptedResponse wideHeaders = ScriptedResponse::text(200, "small");
    wideHeaders.headers.emplace_back("X-Padding", std::string(2000, 'p'));
    service.route("GET", "", "/small", ScriptedResponse::text(200, std::string(100, 's')));
    service.route("GET", "", "/large", ScriptedResponse::text(200, std::string(64 * 1024, 'l')));
    service.route("GET", "", "/wide", wideHeaders);

    Outcome small = roundTrip(*transport, request("GET", "/small"));
    EXPECT_EQ(small.response.status, 200);
    EXPECT_EQ(small.response.body, std::string(100, 's'));
    for (const char* path : {"/large", "/wide"}) {
        SCOPED_TRACE(path);
        Outcome out = roundTrip(*transport, request("GET", path));
        EXPECT_EQ(out.response.error, HttpError::replyTooLarge);
        // The part that was already received is not handed out: the status is 0 and the body
        // empty, so a caller cannot mistake a cut answer for a whole one.
        EXPECT_EQ(out.response.status, 0);
        EXPECT_TRUE(out.response.body.empty());
        EXPECT_NE(out.response.errorDescription.find("larger than the library accepts"), std::string::npos)
            << out.response.errorDescription;
    }
}

// libcurl refuses a header block past its own limit (300 KiB) whatever the library's bound is: that
// answer is too large, not a lost connection.
TEST_F(HttpTransportTest, ReportsAHeaderBlockPastLibcurlsLimitAsTooLarge) {
    auto transport = makeTransport();
    ScriptedResponse manyFields = ScriptedResponse::text(200, "small");
    // Forty fields of 10 KiB make 400 KiB of headers, above libcurl's limit but far below the
    // library's default bound of 32 MiB, so it is libcurl that ends this transfer.
    for (int i = 0; i < 40; ++i)
        manyFields.headers.emplace_back("X-Padding-" + std::to_string(i), std::string(10 * 1024, 'p'));
    service.route("GET", "", "/many", manyFields);
    for (const char* path : {"/many"}) {
        SCOPED_TRACE(path);
        Outcome out = roundTrip(*transport, request("GET", path));
        EXPECT_EQ(out.response.error, HttpError::replyTooLarge) << out.response.errorDescription;
        EXPECT_NE(out.response.errorDescription.find("The server's answer is larger than the library accepts."),
                  std::string::npos)
            << out.response.errorDescription;
    }
}

TEST(HttpTransportOptions, BoundAnswersByTheBuildSettingByDefault) {
    // 32 * 1024 * 1024 is 33554432 bytes. The ull suffix makes the product an unsigned 64-bit
    // number.
    EXPECT_EQ(CurlTransportOptions{}.maxReplyBytes, 32ull * 1024 * 1024);
}

TEST_F(HttpTransportTest, FollowsNoRedirect) {
    ScriptedResponse moved = ScriptedResponse::text(302, "");
    // The target is on the same host and has a route, so a redirect that was followed would
    // succeed and show up as status 200 and a second request.
    moved.headers.emplace_back("Location", "https://" + kHost + "/elsewhere");
    service.route("GET", "", "/here", moved);
    service.route("GET", "", "/elsewhere", ScriptedResponse::text(200, "there"));
    Outcome out = roundTrip(*makeTransport(), request("GET", "/here"));
    EXPECT_EQ(out.response.status, 302);
    EXPECT_EQ(out.response.header("Location"), "https://" + kHost + "/elsewhere");
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(HttpTransportTest, RefusesRequestsThatCannotBeSentSafely) {
    service.route("", "", "", ScriptedResponse::text(200, "ok"));
    auto transport = makeTransport();
    // A request that must be refused, with its expected error: invalidRequest for a bad method or
    // header, badURL for an address the transport does not accept.
    struct Case {
        const char* name;
        HttpRequest request;
        HttpError expected;
    };
    HttpRequest injected = request("GET", "/a");
    // The line break would end the field and turn the rest of the value into a header of its own.
    injected.headers = {{"authToken", "t\r\nX-Evil: 1"}};
    HttpRequest badName = request("GET", "/a");
    badName.headers = {{"bad name", "v"}};
    HttpRequest plain = request("GET", "/a");
    plain.url = "http://" + kHost + "/a";
    HttpRequest file = request("GET", "/a");
    // libcurl can read local files through this scheme, so the transport has to refuse it before
    // libcurl gets the URL.
    file.url = "file:///etc/passwd";
    HttpRequest noHost = request("GET", "/a");
    noHost.url = "https:///v3.0/me";
    // The method is written at the start of the request line. With a blank and a line break in it,
    // the text would form a request line of its own.
    HttpRequest badMethod = request("GET /x HTTP/1.1\r\n", "/a");
    Case cases[] = {{"line break in a value", injected, HttpError::invalidRequest},
                    {"blank in a name", badName, HttpError::invalidRequest},
                    {"method", badMethod, HttpError::invalidRequest},
                    {"plain http", plain, HttpError::badURL},
                    {"file", file, HttpError::badURL},
                    {"empty host", noHost, HttpError::badURL}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused request still completes like any other, once and through the loop, so callers
        // need no separate path for it.
        Outcome out = roundTrip(*transport, c.request);
        EXPECT_EQ(out.response.error, c.expected) << out.response.errorDescription;
    }
    // The errors could also come from a failed exchange; the zero shows that the requests were
    // refused before being sent.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(HttpTransportTest, EveryRequestCompletesOnceAlsoWhenManyRunOrTheTransportStops) {
    // The answer repeats the query, so each completion can tell whether it received its own answer
    // or that of another request.
    service.route("GET", "", "/n",
                  [](const RecordedRequest& r) { return ScriptedResponse::text(200, r.query.value_or("")); });
    auto transport = makeTransport();
    constexpr int kCount = 24;
    std::atomic<int> completions{0};
    std::atomic<int> matched{0};
    std::promise<void> all;
    for (int i = 0; i < kCount; ++i) {
        transport->send(request("GET", "/n?" + std::to_string(i)), [&, i](HttpResponse response) {
            if (response.body == std::to_string(i)) ++matched;
            // Fires once, when the count reaches 24. A surplus completion would not set the
            // promise again but would show in the final count.
            if (++completions == kCount) all.set_value();
        });
    }
    ASSERT_EQ(all.get_future().wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(matched.load(), kCount);

    ScriptedResponse slow = ScriptedResponse::text(200, "late");
    // Longer than the 20 second deadline, so a completion in time can only come from the shutdown
    // and not from the late answer.
    slow.delay = 30s;
    service.route("GET", "", "/slow", slow);
    std::promise<HttpResponse> pending;
    std::atomic<int> pendingCalls{0};
    transport->send(request("GET", "/slow"), [&](HttpResponse response) {
        if (pendingCalls++ == 0) pending.set_value(std::move(response));
    });
    // Waits until the service has seen the 24 earlier requests and the slow one, 25 in all.
    // Without it the shutdown could come before the slow request was on its way.
    ASSERT_TRUE(service.waitForRequests(kCount + 1, kDeadline));
    transport->shutdown();
    auto future = pending.get_future();
    ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
    // Shutting down completes the running request with an error instead of dropping it, so a
    // caller waiting for it is not left hanging.
    EXPECT_EQ(future.get().error, HttpError::cancelled);

    // A request sent after the shutdown is also answered, again through the loop, and not silently
    // ignored.
    Outcome late = roundTrip(*transport, request("GET", "/n?x"));
    EXPECT_EQ(late.response.error, HttpError::cancelled);
    // Destroying the transport must not complete a request a second time; the counts are read
    // after it.
    transport.reset();
    EXPECT_EQ(pendingCalls.load(), 1);
    EXPECT_EQ(completions.load(), kCount);
}

TEST(UrlText, ParsesAbsoluteUrlsAndRefusesTheRest) {
    // The escape %2F has to stay as it is: decoded, it would look like a separator and split one
    // path segment into two.
    auto parts = parseUrl("https://abc.api-eu.palvero.chat:8443/v3.0/users/a%2Fb?x=1&y");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, "abc.api-eu.palvero.chat");
    EXPECT_EQ(parts->port, 8443);
    EXPECT_EQ(parts->path, "/v3.0/users/a%2Fb");
    EXPECT_EQ(parts->query, "x=1&y");

    parts = parseUrl("https://h.example/p?");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->query, "");
    parts = parseUrl("https://h.example");
    ASSERT_TRUE(parts);
    // An address without a path gets "/", while a missing query stays absent.
    EXPECT_EQ(parts->path, "/");
    EXPECT_FALSE(parts->query);

    // Refused are texts without a scheme or host and those with a blank in the host or in the
    // path, which would have to be encoded first.
    for (const char* bad : {"", "https://", "/v3.0/me", "https:///path", "https://a b/", "https://h/p q"}) {
        EXPECT_FALSE(parseUrl(bad)) << bad;
    }
}

TEST(UrlText, PercentEncodesAllButUnreservedAndKeptCharacters) {
    EXPECT_EQ(percentEncode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(percentEncode("a/b?c#d e%"), "a%2Fb%3Fc%23d%20e%25");
    // Encoding works on bytes, so a character of two UTF-8 bytes becomes two escapes.
    EXPECT_EQ(percentEncode("\xC3\xA9"), "%C3%A9");
    // The second argument lists characters to keep besides the unreserved ones. The comma and the
    // colon stay, while & is not listed and becomes %26.
    EXPECT_EQ(percentEncode("a,b:c&d", ",:"), "a,b:c%26d");
}

}  // namespace
}  // namespace palvero::platform
