// A page of 100 messages through MessagesRequest: from the bytes the test service sends to the host's
// callback (query and request building, the transport hand-over on the event loop, the reply read
// into messages, paging record and start point, the stored latest id), beside the reply read alone and
// the decode alone (the reading of the list into messages that the request makes).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "model/JsonHelpers.hpp"
#include "model/MessageFactory.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "palvero/requests/MessagesRequest.hpp"
#include "platform/Device.hpp"
#include "platform/HttpTransport.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/ManualEventLoop.hpp"
#include "platform/Reachability.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "platform/TestDoubles.hpp"
#include "requests/MessagesPageReply.hpp"
#include "support/MessageHistory.hpp"

namespace {

using namespace palvero;
using namespace palvero::detail;

constexpr int kPageSize = 100;

// The test service's answer to the first page of a long conversation.
const std::string& pageBytes() {
    static const std::string bytes = [] {
        test::MessageHistory history;
        history.count = 10'000;
        return history.page(kPageSize, std::nullopt, std::nullopt, "prepend").dump();
    }();
    return bytes;
}

// Answers every request with the page, on the loop, as the network transport does; records nothing.
class PageTransport final : public platform::HttpTransport {
  public:
    explicit PageTransport(std::shared_ptr<platform::EventLoop> loop) : loop_(std::move(loop)) {}
    void send(platform::HttpRequest request, Completion completion) override {
        benchmark::DoNotOptimize(request.url.data());
        loop_->post([completion = std::move(completion)] {
            platform::HttpResponse response;
            response.status = 200;
            response.body = pageBytes();
            completion(std::move(response));
        });
    }

  private:
    std::shared_ptr<platform::EventLoop> loop_;
};

std::shared_ptr<platform::ManualEventLoop> setUpLibrary() {
    static std::shared_ptr<platform::ManualEventLoop> loop = [] {
        platform::useInMemoryKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        SDKUserDefaults defaults;
        defaults.setString(SDKUserDefaults::KEY_UID, std::string("u1"));
        defaults.setString(SDKUserDefaults::KEY_APPID, std::string("abc"));
        defaults.setString(SDKUserDefaults::KEY_TOKEN, std::string("token-0123456789"));
        facadeState().update([](FacadeValues& v) {
            v.apiClientHost = "abc.apiclient-eu.palvero.chat";
            v.resourceId = "ios-3_0_2-abcdefghijklmnopqrstuvwxyz012345-1767225600000";
        });
        platform::setReachability(std::make_shared<platform::SettableReachability>(true));
        platform::setDevice(std::make_shared<platform::FixedDevice>());
        auto l = std::make_shared<platform::ManualEventLoop>();
        platform::setEventLoop(l);
        platform::setHttpTransport(std::make_shared<PageTransport>(l));
        return l;
    }();
    return loop;
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pageBytes().size()));
    state.counters["page_bytes"] = static_cast<double>(pageBytes().size());
}

void BM_MessagesRequest_PageToCallback(benchmark::State& state) {
    auto loop = setUpLibrary();
    auto request = MessagesRequest::MessageRequestBuilder().setUid("u2").setLimit(kPageSize).build();
    std::size_t delivered = 0;
    bool failed = false;
    auto onSuccess = [&](const std::vector<std::shared_ptr<BaseMessage>>& page) { delivered = page.size(); };
    auto onError = [&](const std::optional<PalveroException>&) { failed = true; };
    for (auto _ : state) {
        delivered = 0;
        request->fetchPrevious(onSuccess, onError);
        loop->runPending();
        if (failed || delivered != kPageSize) {
            state.SkipWithError("the page did not reach the callback whole");
            return;
        }
    }
    report(state);
}
BENCHMARK(BM_MessagesRequest_PageToCallback)->Unit(benchmark::kMicrosecond);

// The reply read alone: one parse, the factory, the paging record and the start point.
void BM_MessagesRequest_ReadReply(benchmark::State& state) {
    const std::string& bytes = pageBytes();
    for (auto _ : state) {
        MessagesPageReply page = readMessagesPage(bytes, affix::prepend);
        if (page.failed || page.messages.size() != kPageSize) {
            state.SkipWithError("the reply was not read whole");
            return;
        }
        benchmark::DoNotOptimize(page.startPoint);
    }
    report(state);
}
BENCHMARK(BM_MessagesRequest_ReadReply)->Unit(benchmark::kMicrosecond);

// The decode alone: the list read into messages as the request reads it (each message from its own
// text), without the paging record and the start point.
void BM_MessagesRequest_DecodeOnly(benchmark::State& state) {
    const std::string& bytes = pageBytes();
    for (auto _ : state) {
        std::optional<MessageList> list = readMessageList(bytes);
        if (!list) {
            state.SkipWithError("the page was not read message by message");
            return;
        }
        int decoded = 0;
        for (auto& result : list->messages) {
            decoded += result.value != nullptr;
            benchmark::DoNotOptimize(result.value);
        }
        if (decoded != kPageSize) {
            state.SkipWithError("the page was not decoded whole");
            return;
        }
    }
    report(state);
}
BENCHMARK(BM_MessagesRequest_DecodeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
