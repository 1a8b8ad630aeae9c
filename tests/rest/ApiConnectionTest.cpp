// The whole road of an endpoint operation through the real libcurl transport and the test service:
// gates, what the service receives, how each answer becomes the one completion, and the dumps.
#include "rest/ApiConnection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/AsioEventLoop.hpp"
#include "rest/RestFixture.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestService.hpp"

namespace palvero::detail {
namespace {

using test::ScriptedResponse;
using namespace std::chrono_literals;

// What one completion delivered and where it ran. When no completion arrives in time, run returns
// this with its defaults, so both data and error are empty.
struct Outcome {
    std::optional<std::string> data;
    std::optional<PalveroException> error;
    // True when the completion ran while execute had not yet returned. Tests rely on it only for
    // the gates, whose answers come on the calling thread.
    bool beforeReturn = false;
    bool onLoop = false;
    bool onCaller = false;
};

// Each test gets its own local service, event loop and curl transport. Requests start at
// ApiConnection, travel over a real connection and come back as an Outcome, so the tests can
// compare what the service received with what the caller was told.
class ApiConnectionTest : public RestFixture {
  protected:
    void SetUp() override {
        RestFixture::SetUp();
        loop = std::make_shared<platform::AsioEventLoop>();
        platform::setEventLoop(loop);
        // The options come from the service itself, so the transport reaches it and accepts its
        // certificate.
        useTransport(service->transportOptions());
    }
    // Takes things down in the reverse order of SetUp. Replies are completed on the loop, so the
    // transport has to be gone before the loop stops.
    void TearDown() override {
        platform::shutdownHttpTransport();
        platform::setHttpTransport(nullptr);
        loop->stop();
        platform::setEventLoop(nullptr);
        RestFixture::TearDown();
    }
    // Shuts down the installed transport before putting a new one in place, which lets a test
    // change the options after SetUp has run.
    void useTransport(platform::CurlTransportOptions options) {
        platform::shutdownHttpTransport();
        platform::setHttpTransport(std::make_shared<platform::CurlHttpTransport>(std::move(options)));
    }

    // Runs one operation from this thread and waits for its one completion.
    Outcome run(LoginGate gate, std::function<EndPoint()> make) {
        // The promise, the counter and the flag are shared with the completion instead of being
        // plain locals, because a completion may arrive after run has given up waiting and
        // returned.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto returned = std::make_shared<std::atomic<bool>>(false);
        const auto caller = std::this_thread::get_id();
        auto future = promise->get_future();
        // The completion copies what it needs. The loop is a member, so it gets a capture of its
        // own and the copy keeps it alive without going through the fixture.
        ApiConnection::execute(
            gate, make,
            [=, loop = loop](std::optional<std::string> data, std::optional<PalveroException> error) {
                // fetch_add gives the count before this call: 0 for the first completion, 1 for a
                // second. The second must stop here, because setting a promise twice throws.
                if (calls->fetch_add(1) > 0) {
                    ADD_FAILURE() << "second completion";
                    return;
                }
                promise->set_value({std::move(data), std::move(error), !returned->load(),
                                    loop->isLoopThread(), std::this_thread::get_id() == caller});
            });
        // Raised only once execute is back, so a completion that still reads false ran inside the
        // call or overtook its return on the loop thread.
        returned->store(true);
        if (future.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return {};
        }
        Outcome out = future.get();
        // A late second completion would still be caught: let the loop drain what it holds.
        std::promise<void> drained;
        // The posted task runs behind work already queued on the loop, so a duplicate completion
        // waiting there is counted before the check below.
        loop->post([&] { drained.set_value(); });
        drained.get_future().wait_for(20s);
        EXPECT_EQ(calls->load(), 1);
        return out;
    }

    // Sets no method, so the request goes out as a GET. The endpoint is built inside the function
    // given to run, which execute calls only after its gates have passed.
    Outcome get(std::string path, LoginGate gate = LoginGate::required) {
        return run(gate, [path] {
            EndPoint e;
            e.path = path;
            e.headers = ApiConnection().defaultHeaders();
            return e;
        });
    }

    std::unique_ptr<test::TestService> service = std::make_unique<test::TestService>();
    std::shared_ptr<platform::AsioEventLoop> loop;
};

TEST_F(ApiConnectionTest, GatesAnswerOnTheCallersThreadBeforeReturningAndSendNothing) {
    service->route("", "", "", ScriptedResponse::text(200, "{}"));
    // No stored id and no network: both gates would refuse, so the error below also proves that
    // the login gate is asked first.
    setStored({std::nullopt, "abc", "t", std::nullopt});
    reachable->setReachable(false);
    bool built = false;
    Outcome out = run(LoginGate::required, [&] {
        built = true;
        return EndPoint{};
    });
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, PalveroException("ERROR_USER_NOT_LOGGED_IN",
                                           "Please log in to Palvero before calling this method"));
    EXPECT_TRUE(out.beforeReturn);
    EXPECT_TRUE(out.onCaller);
    // The endpoint is not even built when a gate refuses, so building it may rely on a stored
    // login.
    EXPECT_FALSE(built);

    // With no login required, the same stored values pass the first gate and the network gate
    // answers instead.
    out = get("/v3.0/settings", LoginGate::notRequired);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, PalveroException("ERROR_INTERNET_UNAVAILABLE",
                                           "No Internet Connection. Please try again later."));
    EXPECT_TRUE(out.beforeReturn);
    EXPECT_TRUE(out.onCaller);

    setStored({"", "abc", "t", std::nullopt});  // an empty stored id still counts as a login
    out = get("/v3.0/me");
    EXPECT_EQ(out.error->errorCode(), "ERROR_INTERNET_UNAVAILABLE");
    EXPECT_EQ(service->requestCount(), 0u);
    // Dumping is switched on only now, after which one more refused request has to leave the
    // output empty.
    enableDebugPrinting(true);
    get("/v3.0/me");
    EXPECT_EQ(output(), "") << "a request stopped at a gate is never dumped";
}

TEST_F(ApiConnectionTest, SendsTheBuiltRequestAndHandsBackTheRawBodyOnTheLoop) {
    // The route is written in escaped form: the slash inside the id "g/1" must arrive as %2F, or
    // it would split the path into another segment.
    service->route("POST", kApiHost, "/v3.0/groups/g%2F1/members",
                   ScriptedResponse::json(200, Json{{"data", {{"added", true}}}}));
    Outcome out = run(LoginGate::required, [] {
        EndPoint e;
        e.httpMethod = HTTPMethod::post;
        // apiPath puts the version in front and the escaped id in place of %@, giving
        // /v3.0/groups/g%2F1/members.
        e.path = apiPath("/groups/%@/members", {"g/1"});
        e.headers = ApiConnection().defaultHeaders();
        e.body = Json{{"participants", Json::array({"u2"})}};
        return e;
    });
    // The streamed text is evaluated only when the check fails, so the empty error is not read on
    // success.
    EXPECT_FALSE(out.error) << out.error->errorDescription();
    // The body comes back as text with its "data" wrapper still on; unwrapping is left to the
    // caller.
    EXPECT_EQ(out.data, R"({"data":{"added":true}})");
    EXPECT_TRUE(out.onLoop);
    EXPECT_FALSE(out.onCaller);  // may still run before execute returns: the loop is another thread

    ASSERT_EQ(service->requestCount(), 1u);
    const auto got = service->requests()[0];
    EXPECT_EQ(got.host, kApiHost);
    EXPECT_EQ(got.body, R"({"participants":["u2"]})");
    // The first three values come from the stored login and settings of the fixture, the others
    // are the same for each request with default headers.
    for (auto [name, value] :
         {std::pair{"appId", "abc"}, std::pair{"authToken", "secret-token"}, std::pair{"resource", "res-1"},
          std::pair{"sdk", "ios@3.0.2"}, std::pair{"chatApiVersion", "v3.0"},
          std::pair{"Content-Type", "application/json"}, std::pair{"Accept", "application/json"}}) {
        EXPECT_EQ(got.header(name), value) << name;
    }
    // libcurl can add "Expect: 100-continue" to a POST by itself, which would make it wait for an
    // interim answer before sending the body.
    EXPECT_FALSE(got.header("Expect"));
}

TEST_F(ApiConnectionTest, EveryKindOfAnswerBecomesTheRightCompletion) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        std::optional<std::string> data;
        std::optional<PalveroException> error;
    };
    auto notFound = [](std::string body) { return ScriptedResponse::text(404, std::move(body)); };
    // A 2xx body is passed on as it is, even when empty or not JSON. A 404 needs a readable error
    // object with a code, takes its description from devMessage and otherwise says "Not Found";
    // one number beside the code makes the whole object unreadable and gives URL_NOT_FOUND. The
    // 401 and 500 answers take their description from the envelope's message.
    Case cases[] = {
        {"204 empty", ScriptedResponse::text(204, ""), std::string(), std::nullopt},
        {"200 not JSON", ScriptedResponse::text(200, "plain"), std::string("plain"), std::nullopt},
        {"404 code only", notFound(R"({"error":{"code":"ERR_GUID_NOT_FOUND"}})"), std::nullopt,
         PalveroException("ERR_GUID_NOT_FOUND", "Not Found")},
        {"404 code and devMessage", notFound(R"({"error":{"code":"E1","devMessage":"gone"}})"), std::nullopt,
         PalveroException("E1", "gone")},
        {"404 not JSON", notFound("<html>"), std::nullopt, PalveroException("URL_NOT_FOUND", "Not Found")},
        {"404 number beside the code", notFound(R"({"error":{"code":"E1","status":404}})"), std::nullopt,
         PalveroException("URL_NOT_FOUND", "Not Found")},
        {"404 envelope never reads message", ScriptedResponse::errorEnvelope(404, "E2", "msg"), std::nullopt,
         PalveroException("E2", "Not Found")},
        {"404 error not an object", notFound(R"({"error":"x"})"), std::nullopt,
         PalveroException("URL_NOT_FOUND", "Not Found")},
        {"401 envelope",
         ScriptedResponse::errorEnvelope(401, "AUTH_ERR_AUTH_TOKEN_NOT_FOUND",
                                         "The auth token does not exist."),
         std::nullopt, PalveroException("AUTH_ERR_AUTH_TOKEN_NOT_FOUND", "The auth token does not exist.")},
        {"500 envelope", ScriptedResponse::errorEnvelope(500, "E500", "broken"), std::nullopt,
         PalveroException("E500", "broken")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each answer is queued for one request only, so the cases can share a path.
        service->enqueue("GET", "", "/v3.0/x", c.answer);
        Outcome out = get("/v3.0/x");
        EXPECT_EQ(out.data, c.data);
        EXPECT_EQ(out.error, c.error);
        EXPECT_TRUE(out.onLoop);
    }

    // Outside a 404, a code without a message is not enough for the envelope to be read. The
    // description is not fixed here, so this case stands apart from the table.
    service->enqueue("GET", "", "/v3.0/x", ScriptedResponse::text(500, R"({"error":{"code":"E"}})"));
    Outcome out = get("/v3.0/x");
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorCode(), "SOMETHING_WENT_WRONG");
    EXPECT_FALSE(out.error->errorDescription().empty());
    EXPECT_FALSE(out.data);
}

TEST_F(ApiConnectionTest, TransportFailuresBecomeJsonExceptionsWithTheirDescription) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
    } cases[] = {{"dropped", ScriptedResponse::withFault(ScriptedResponse::Fault::dropConnection)},
                 {"truncated", [] {
                      ScriptedResponse r = ScriptedResponse::text(200, std::string(100, 'x'));
                      // The status is 200 and part of the body may arrive, but a cut body has to
                      // count as a failure and not as shorter data.
                      r.fault = ScriptedResponse::Fault::truncatedBody;
                      return r;
                  }()}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->enqueue("GET", "", "/v3.0/x", c.answer);
        Outcome out = get("/v3.0/x");
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->errorCode(), "ERROR_JSON_EXCEPTION");
        // rfind with position 0 is a test for a prefix: it gives 0 when the description starts
        // with this sentence. What follows the sentence is left open.
        EXPECT_EQ(out.error->errorDescription().rfind("The network connection was lost.", 0), 0u)
            << out.error->errorDescription();
        EXPECT_TRUE(out.onLoop);
    }

    // A slow answer past the request's own timeout (shortened here; it is 60 s otherwise).
    ScriptedResponse slow = ScriptedResponse::text(200, "{}");
    // Well past the 200 ms timeout set below, yet shorter than the 20 s the test is ready to wait.
    slow.delay = 10s;
    service->enqueue("GET", "", "/v3.0/slow", slow);
    EndPoint e;
    e.path = "/v3.0/slow";
    // Building and sending separately gives the test a chance to change the timeout in between. It
    // also goes round the gates, which belong to execute.
    auto built = ApiConnection::buildRequest(e);
    ASSERT_TRUE(built.value);
    built.value->timeoutMs = 200;
    std::promise<std::optional<PalveroException>> timedOut;
    ApiConnection::performRequest(*built.value,
                                  [&](std::optional<std::string>, std::optional<PalveroException> error) {
                                      timedOut.set_value(error);
                                  });
    auto future = timedOut.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    auto error = future.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCode(), "ERROR_JSON_EXCEPTION");
    EXPECT_EQ(error->errorDescription().rfind("The request timed out.", 0), 0u) << error->errorDescription();
}

TEST_F(ApiConnectionTest, AServerWithoutTheTrustedCaIsRefused) {
    // The certificate covers the expected host names and the local address, so only its unknown
    // issuer is left as a reason to refuse it.
    test::TestService stranger(
        test::CertificateSet::make({"*.api-eu.palvero.chat"}, {"127.0.0.1"}, "Stranger CA"));
    stranger.route("", "", "", ScriptedResponse::text(200, "{}"));
    platform::CurlTransportOptions options = stranger.transportOptions();
    // The connection still leads to the stranger, but the CA accepted is the one of the fixture's
    // own service.
    options.extraCaPem = service->caCertPem();
    useTransport(options);
    Outcome out = get("/v3.0/me");
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorCode(), "ERROR_JSON_EXCEPTION");
    EXPECT_FALSE(out.data);
    // The TLS handshake fails before any HTTP is sent, so the stranger never counts a request.
    EXPECT_EQ(stranger.requestCount(), 0u);
}

TEST_F(ApiConnectionTest, AUrlThatCannotBeFormedFailsOnTheLoopAndSendsNothing) {
    facadeState().update([](FacadeValues& v) { v.apiHost = ""; });
    Outcome out = get("/v3.0/me");
    ASSERT_TRUE(out.error);
    // The gates have passed by now, so this failure takes the road of a transport failure: same
    // code, and delivered on the loop instead of the calling thread.
    EXPECT_EQ(out.error->errorCode(), "ERROR_JSON_EXCEPTION");
    EXPECT_TRUE(out.onLoop);
    EXPECT_FALSE(out.onCaller);  // may still run before execute returns: the loop is another thread
    EXPECT_EQ(service->requestCount(), 0u);
}

TEST_F(ApiConnectionTest, DumpsTheRequestThenTheAnswerWithoutCredentials) {
    enableDebugPrinting(true);
    // The answer carries credentials at different depths: two directly in "data" and one inside a
    // list under "settings". Masking therefore has to walk the whole document.
    service->route(
        "GET", "", "/v3.0/me",
        ScriptedResponse::json(200, Json{{"data",
                                          {{"uid", "u1"},
                                           {"authToken", "tok-123"},
                                           {"jwt", "jwt-456"},
                                           {"settings", {{"extensions", {{{"appToken", "app-789"}}}}}}}}}));
    Outcome out = get("/v3.0/me");
    ASSERT_TRUE(out.data);
    EXPECT_NE(out.data->find("tok-123"), std::string::npos) << "the caller gets the body unchanged";
    const std::string printed = output();
    const auto outgoing = printed.find("OUTGOING");
    const auto answer = printed.find("\"u1\"");
    ASSERT_NE(outgoing, std::string::npos);
    ASSERT_NE(answer, std::string::npos);
    EXPECT_LT(outgoing, answer);
    // The dump keeps the question mark even though the request has no query.
    EXPECT_NE(printed.find("GET /v3.0/me? HTTP/1.1"), std::string::npos);
    EXPECT_NE(printed.find("appId: abc"), std::string::npos);
    // The first is the token sent in the request headers, the others come from the answer. The
    // appId above is printed, so it does not count as a secret here.
    for (const char* secret : {"secret-token", "tok-123", "jwt-456", "app-789"}) {
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
    }

    // A transport failure still dumps the request.
    {
        // The output is shared under the fixture's mutex. Clearing it makes sure the search below
        // can only find the second request.
        std::lock_guard lock(mutex);
        debugOutput.clear();
    }
    service->enqueue("GET", "", "/v3.0/x",
                     ScriptedResponse::withFault(ScriptedResponse::Fault::dropConnection));
    get("/v3.0/x");
    EXPECT_NE(output().find("GET /v3.0/x? HTTP/1.1"), std::string::npos);
}

}  // namespace
}  // namespace palvero::detail
