// The endpoint operations through the real libcurl transport against the test service: one call
// of an operation, its one completion, and what the service received.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "platform/AsioEventLoop.hpp"
#include "platform/Device.hpp"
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
    int calls = 0;
};

/// A query text as items: name to value, none for a bare name.
inline std::map<std::string, std::optional<std::string>> queryItems(const std::optional<std::string>& query) {
    std::map<std::string, std::optional<std::string>> items;
    if (!query || query->empty()) return items;
    std::size_t start = 0;
    while (start <= query->size()) {
        std::size_t end = query->find('&', start);
        if (end == std::string::npos) end = query->size();
        const std::string item = query->substr(start, end - start);
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            items[platform::percentDecode(item)] = std::nullopt;
        } else {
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
        platform::shutdownHttpTransport();
        platform::setHttpTransport(
            std::make_shared<platform::CurlHttpTransport>(service->transportOptions()));
    }
    void TearDown() override {
        platform::shutdownHttpTransport();
        platform::setHttpTransport(nullptr);
        loop->stop();
        platform::setEventLoop(nullptr);
        platform::setDevice(nullptr);
        RestFixture::TearDown();
    }

    // Runs `op` from this thread and waits for its completion; checks that there is exactly one.
    Outcome run(const Operation& op) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto returned = std::make_shared<std::atomic<bool>>(false);
        auto future = promise->get_future();
        op([=](std::optional<std::string> data, std::optional<PalveroException> error) {
            if (calls->fetch_add(1) > 0) {
                ADD_FAILURE() << "second completion";
                return;
            }
            promise->set_value({std::move(data), std::move(error), !returned->load(), 1});
        });
        returned->store(true);
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return {};
        }
        Outcome out = future.get();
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
        if (all.empty()) {
            ADD_FAILURE() << "no request received";
            return {};
        }
        return all.back();
    }

    std::unique_ptr<test::TestService> service = std::make_unique<test::TestService>();
    std::shared_ptr<platform::AsioEventLoop> loop;
};

}  // namespace palvero::detail
