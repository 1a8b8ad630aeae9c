// Stopping the library's threads: a request still running ends with its one error callback, and the
// library works again afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "RestFixture.hpp"
#include "palvero/Palvero.hpp"
#include "platform/EventLoop.hpp"
#include "platform/HttpTransport.hpp"
#include "rest/ApiConnection.hpp"
#include "support/TestService.hpp"

namespace palvero::detail {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

// Runs requests through the library's own loop thread and the libcurl transport, and stops the
// library while one request is still waiting for its answer. The get helper turns the completion
// callback into a future, so the test can tell whether it has run by the time shutdown returns.
// After a shutdown, a new transport is installed before the next request goes to the same service.
class ShutdownTest : public RestFixture {
  protected:
    void SetUp() override {
        RestFixture::SetUp();
        platform::setEventLoop(nullptr);  // the library's own loop thread
        useService();
    }
    void TearDown() override {
        // Stops the threads before the transport and the fixture's state are taken away, since a
        // running request may still use them.
        Palvero::shutdown();
        platform::setHttpTransport(nullptr);
        RestFixture::TearDown();
    }
    void useService() {
        platform::setHttpTransport(std::make_shared<platform::CurlHttpTransport>(service.transportOptions()));
    }

    // Sends GET `path` and returns the future of its outcome ("data" or the error code).
    std::future<std::string> get(const std::string& path) {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        ApiConnection::execute(
            LoginGate::required,
            [path] {
                EndPoint e;
                e.path = path;
                e.headers = ApiConnection().defaultHeaders();
                return e;
            },
            [promise, calls](std::optional<std::string> data, std::optional<PalveroException> error) {
                // Only the first call sets the promise, as setting it twice would throw. The data
                // is dereferenced only when there is no error.
                if (calls->fetch_add(1) == 0) promise->set_value(error ? error->errorCode() : *data);
            });
        return promise->get_future();
    }

    test::TestService service;
};

TEST_F(ShutdownTest, ARunningRequestEndsWithItsErrorAndTheLibraryStartsAgain) {
    auto slow = ScriptedResponse::json(200, Json{{"data", Json::object()}});
    // Far longer than the 10 s waits below, so the regular answer does not arrive before the
    // shutdown.
    slow.delay = 30s;
    service.route("GET", "", "/v3.0/slow", slow);
    service.route("GET", "", "/v3.0/fast", ScriptedResponse::json(200, Json{{"data", Json::object()}}));

    auto pending = get("/v3.0/slow");
    // The service must have received the request before shutdown is called, so that the request is
    // really running when it is stopped.
    ASSERT_TRUE(service.waitForRequests(1, 10s));
    Palvero::shutdown();
    ASSERT_EQ(pending.wait_for(0s), std::future_status::ready) << "the callback ran before shutdown returned";
    EXPECT_EQ(pending.get(), "ERROR_JSON_EXCEPTION");

    useService();
    auto again = get("/v3.0/fast");
    ASSERT_EQ(again.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(again.get(), R"({"data":{}})");
}

}  // namespace
}  // namespace palvero::detail
