// The endpoint operations through the real libcurl transport against the test service: one call
// of an operation, its one completion, and what the service received.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "config/SDKUserDefaults.hpp"
#include "platform/AsioEventLoop.hpp"
#include "platform/Clock.hpp"
#include "platform/Device.hpp"
#include "platform/TestDoubles.hpp"
#include "rest/ApiConnection.hpp"
#include "rest/RestFixture.hpp"
#include "support/TestService.hpp"

namespace palvero::detail {

/// The one result of an operation and where it came from.
struct Outcome {
    std::optional<std::string> data;
    std::optional<PalveroException> error;
    /// The completion ran before the operation returned (a gate or a refusal).
    bool beforeReturn = false;
    // How often the completion ran; 0 is left only when run() gave up waiting.
    int calls = 0;
    /// The completion ran on the event loop's thread.
    bool onLoop = false;
};

/// A query text as items: name to value, none for a bare name.
inline std::map<std::string, std::optional<std::string>> queryItems(const std::optional<std::string>& query) {
    // For example "a=1&b&c=" gives a with "1", b with none and c with an empty text. A repeated
    // name keeps its last value.
    std::map<std::string, std::optional<std::string>> items;
    if (!query || query->empty()) return items;
    std::size_t start = 0;
    // The equal sign matters for a text ending in "&": "a=1&" yields one more item with an empty
    // name, so a stray separator shows up in the comparison.
    while (start <= query->size()) {
        std::size_t end = query->find('&', start);
        if (end == std::string::npos) end = query->size();
        const std::string item = query->substr(start, end - start);
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            items[platform::percentDecode(item)] = std::nullopt;
        } else {
            // Split at the first "=" and decoded afterwards, so an encoded "=" or "&" stays inside
            // its name or value.
            items[platform::percentDecode(item.substr(0, eq))] = platform::percentDecode(item.substr(eq + 1));
        }
        start = end + 1;
    }
    return items;
}

class EndpointFixture : public RestFixture {
  public:
    using Operation = std::function<void(RestCompletion)>;

  protected:
    void SetUp() override {
        RestFixture::SetUp();
        loop = std::make_shared<platform::AsioEventLoop>();
        platform::setEventLoop(loop);
        platform::setDevice(std::make_shared<platform::FixedDevice>());
        // Closes the transport in use before another takes its place.
        platform::shutdownHttpTransport();
        // The options come from the test service, so requests to hosts such as rtc-eu.palvero.chat
        // arrive there.
        platform::setHttpTransport(
            std::make_shared<platform::CurlHttpTransport>(service->transportOptions()));
    }
    void TearDown() override {
        // The transport goes first, while the loop still runs, so that no completion is left to
        // arrive at a stopped loop.
        platform::shutdownHttpTransport();
        platform::setHttpTransport(nullptr);
        loop->stop();
        platform::setEventLoop(nullptr);
        platform::setDevice(nullptr);
        RestFixture::TearDown();
    }

    // Runs `op` from this thread and waits for its completion; checks that there is exactly one.
    Outcome run(const Operation& op) {
        // Shared with the completion and not kept on the stack, because a late call may come after
        // run() has given up and returned.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto returned = std::make_shared<std::atomic<bool>>(false);
        auto future = promise->get_future();
        // Takes its own reference to the loop, so the completion does not depend on the fixture
        // for it.
        op([=, loop = loop](std::optional<std::string> data, std::optional<PalveroException> error) {
            // fetch_add returns the count before the call: the first completion sees 0 and goes
            // on. A second one sees 1 and must stop, since setting the promise twice would throw.
            if (calls->fetch_add(1) > 0) {
                ADD_FAILURE() << "second completion";
                return;
            }
            promise->set_value(
                {std::move(data), std::move(error), !returned->load(), 1, loop->isLoopThread()});
        });
        // Set only once the operation has returned; a completion that finds it still false is
        // reported as beforeReturn.
        returned->store(true);
        // The limit turns a missing completion into a failed test instead of a hang.
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return {};
        }
        Outcome out = future.get();
        // Drained before the count is read, or a second completion still queued on the loop would
        // go unseen.
        drainLoop();
        EXPECT_EQ(calls->load(), 1);
        out.calls = calls->load();
        return out;
    }

    // Lets the loop run what it holds, so that a late second completion would be seen.
    void drainLoop() {
        std::promise<void> drained;
        loop->post([&] { drained.set_value(); });
        drained.get_future().wait_for(std::chrono::seconds(20));
    }

    // The last request the service received.
    test::RecordedRequest lastRequest() {
        auto all = service->requests();
        // Reading the last element of an empty list is undefined, so this reports a failure and
        // hands back an empty request.
        if (all.empty()) {
            ADD_FAILURE() << "no request received";
            return {};
        }
        return all.back();
    }

    // Created together with the fixture, so it exists before SetUp asks for its options. Each test
    // has its own, and the request count starts at zero.
    std::unique_ptr<test::TestService> service = std::make_unique<test::TestService>();
    std::shared_ptr<platform::AsioEventLoop> loop;
};

using test::ScriptedResponse;
using Items = std::map<std::string, std::optional<std::string>>;

// kOnlineHost is built from this text at start-up, so this one must stay defined before it.
inline const std::string kChatHost = "palvero.chat";
inline const std::string kOnlineHost = "abc." + kChatHost;
// checkRow compares the received data with this as text after the service has written it out from
// parsed JSON, so it has to keep the compact form without spaces.
inline const std::string kAnswer = R"({"data":{"answer":1}})";

// Which header map a request carries.
enum class Headers { defaults, apiKey, authToken, online, token, session, none };

// The tables fill the fields by position, so their order is part of every row; the trailing ones
// may be left out.
struct Row {
    const char* name;
    EndpointFixture::Operation call;
    const char* method;
    std::string host;
    /// As received, percent-encoding kept.
    std::string path;
    /// none: the URL has no "?".
    std::optional<Items> query = std::nullopt;
    /// none: no body.
    std::optional<Json> body = std::nullopt;
    Headers headers = Headers::defaults;
    // True: refused without a stored login. False: sent all the same.
    bool loginGate = true;
    /// Further fields: name and value, none for a field that must be absent.
    std::vector<std::pair<std::string, std::optional<std::string>>> extraHeaders = {};
};

class EndpointTable : public EndpointFixture {
  protected:
    void SetUp() override {
        EndpointFixture::SetUp();
        platform::setClock(clock);
        // These values come back in expectHeaders: "abc" as appId and "secret-token" as authToken.
        setStored({"u1", "abc", "secret-token", kChatHost});
        SDKUserDefaults().setString(SDKUserDefaults::KEY_JWT, std::string("jwt-1"));
        // The answer for requests that no test has scripted, which is what lets checkRow expect
        // kAnswer from every row.
        service->route("", "", "", ScriptedResponse::json(200, Json::parse(kAnswer)));
    }

    void TearDown() override {
        platform::setClock(nullptr);
        EndpointFixture::TearDown();
    }

    std::shared_ptr<platform::FixedClock> clock = std::make_shared<platform::FixedClock>(1'767'225'600'123);

    // An expected value of none demands that the header is absent, so each kind also pins down
    // what must not be sent.
    static void expectHeaders(const test::RecordedRequest& got, Headers kind) {
        auto expect = [&](const char* name, std::optional<std::string> value) {
            EXPECT_EQ(got.header(name), value) << name;
        };
        switch (kind) {
            case Headers::defaults:
                expect("appId", "abc");
                expect("authToken", "secret-token");
                expect("resource", "res-1");
                expect("sdk", "ios@3.0.2");
                expect("chatApiVersion", "v3.0");
                expect("apiKey", std::nullopt);
                break;
            case Headers::apiKey:
                expect("apiKey", "key-1");
                expect("appId", "abc");
                expect("authToken", std::nullopt);
                expect("resource", std::nullopt);
                break;
            // "token-1" differs from the stored "secret-token", so a request that used the stored
            // one by mistake would fail here.
            case Headers::authToken:
                expect("authToken", "token-1");
                expect("appId", "abc");
                expect("resource", std::nullopt);
                break;
            case Headers::token:
                expect("authToken", "token-1");
                expect("appId", "abc");
                expect("resource", "res-1");
                expect("sdk", std::nullopt);
                break;
            case Headers::session:
                expect("appId", "abc");
                expect("authToken", "secret-token");
                expect("resource", std::nullopt);
                expect("sdk", std::nullopt);
                break;
            // Checks nothing at all, not even that the headers are absent.
            case Headers::none:
                break;
            case Headers::online:
                expect("appId", "abc");
                expect("authorization", "jwt-1");
                expect("authToken", std::nullopt);
                break;
        }
    }

    // A failed ASSERT leaves only this function, so checkAll still goes on to the remaining rows.
    void checkRow(const Row& row) {
        SCOPED_TRACE(row.name);
        const std::size_t before = service->requestCount();
        Outcome out = run(row.call);
        ASSERT_FALSE(out.error) << out.error->errorCode() << ": " << out.error->errorDescription();
        EXPECT_EQ(out.data, kAnswer);
        EXPECT_TRUE(out.onLoop);
        // Exactly one more request; otherwise lastRequest() could be one that belongs to another
        // row.
        ASSERT_EQ(service->requestCount(), before + 1);
        const test::RecordedRequest got = lastRequest();
        EXPECT_EQ(got.method, row.method);
        EXPECT_EQ(got.host, row.host);
        EXPECT_EQ(got.path, row.path);
        if (row.query) {
            // Compared as a map, so the order of the parameters does not matter.
            EXPECT_EQ(queryItems(got.query), *row.query) << got.query.value_or("");
        } else {
            EXPECT_FALSE(got.query) << *got.query;
        }
        if (row.body) {
            // Parsing with exceptions off turns a malformed body into a value that fails the
            // comparison instead of ending the test with a throw.
            EXPECT_EQ(Json::parse(got.body, nullptr, false), *row.body) << got.body;
            EXPECT_EQ(got.header("Content-Type"), "application/json");
            EXPECT_EQ(got.header("Accept"), "application/json");
        } else {
            EXPECT_EQ(got.body, "");
            EXPECT_FALSE(got.header("Content-Type"));
        }
        // libcurl can add this field to uploads by itself, so its absence is checked for every
        // row.
        EXPECT_FALSE(got.header("Expect"));
        expectHeaders(got, row.headers);
        for (const auto& [name, value] : row.extraHeaders) EXPECT_EQ(got.header(name), value) << name;
    }

    // Without a stored login a gated operation answers at once and sends nothing; the others are sent.
    void checkLoginGate(const Row& row) {
        SCOPED_TRACE(row.name);
        const std::size_t before = service->requestCount();
        Outcome out = run(row.call);
        if (row.loginGate) {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(*out.error, PalveroException("ERROR_USER_NOT_LOGGED_IN",
                                                   "Please log in to Palvero before calling this method"));
            // The refusal has to come from within the call itself, not later through the loop.
            EXPECT_TRUE(out.beforeReturn);
            EXPECT_EQ(service->requestCount(), before);
        } else {
            EXPECT_EQ(service->requestCount(), before + 1);
        }
    }

    // Applies to rows with and without the login gate, while the login is still stored, so the
    // connection is the one thing missing.
    void checkOffline(const Row& row) {
        SCOPED_TRACE(row.name);
        Outcome out = run(row.call);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(*out.error, PalveroException("ERROR_INTERNET_UNAVAILABLE",
                                               "No Internet Connection. Please try again later."));
        EXPECT_TRUE(out.beforeReturn);
    }

    void checkAll(const std::vector<Row>& rows) {
        for (const Row& row : rows) checkRow(row);
        reachable->setReachable(false);
        for (const Row& row : rows) checkOffline(row);
        // Counts from the start of the test: one request per row from the first pass and none
        // offline. A test must therefore send nothing before calling checkAll.
        EXPECT_EQ(service->requestCount(), rows.size());
        reachable->setReachable(true);
        // Drops the first value alone and keeps the others, so rows without the gate can still be
        // sent. The login stays removed after checkAll.
        setStored({std::nullopt, "abc", "secret-token", kChatHost});
        for (const Row& row : rows) checkLoginGate(row);
    }
};

}  // namespace palvero::detail
