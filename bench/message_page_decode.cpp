// A message-list page of 100 mixed messages, from the reply bytes to message objects through the
// message factory, beside the JSON parse of the same bytes alone.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "MessagePage.hpp"
#include "model/JsonHelpers.hpp"
#include "model/MessageFactory.hpp"
#include "palvero/Json.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace {

using palvero::BaseMessage;
using palvero::Json;

constexpr int kPageSize = 100;

const std::string& page() {
    static const std::string bytes = palvero::bench::pageBytes(kPageSize);
    return bytes;
}

// Decodes the page from its bytes, each message keeping its own text as its raw message; answers how
// many messages came out.
int decodePage(const std::string& bytes) {
    auto messages = palvero::detail::messagesFromListText(bytes);
    if (!messages) return -1;
    int decoded = 0;
    for (auto& result : *messages) {
        if (result.value) ++decoded;
        benchmark::DoNotOptimize(result.value);
    }
    return decoded;
}

void report(benchmark::State& state, const std::string& bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
    state.counters["page_bytes"] = static_cast<double>(bytes.size());
}

void BM_MessagePage_Factory(benchmark::State& state) {
    const std::string& bytes = page();
    // Every message of the page must come out as an object of its class, or the timing means nothing.
    std::map<BaseMessage::BaseMessageTypes, int> kinds;
    {
        auto reply = palvero::detail::parseJsonText(bytes);
        for (const Json& element : (*reply)["data"]) {
            auto result = BaseMessage::baseMessageFromJSON(element);
            if (!result.value) {
                state.SkipWithError(("message not decoded: " +
                                     (result.error ? result.error->errorDescription() : std::string("none")))
                                        .c_str());
                return;
            }
            ++kinds[result.value->messgeTypeFromBaseMessage()];
        }
    }
    for (auto _ : state) {
        if (decodePage(bytes) != kPageSize) {
            state.SkipWithError("page not decoded whole");
            return;
        }
    }
    report(state, bytes);
    using K = BaseMessage::BaseMessageTypes;
    state.counters["text"] = kinds[K::textMessage];
    state.counters["media"] = kinds[K::mediaMessage];
    state.counters["custom"] = kinds[K::customMessage];
    state.counters["action"] = kinds[K::actionMessage];
    state.counters["call"] = kinds[K::call];
}
BENCHMARK(BM_MessagePage_Factory)->Unit(benchmark::kMicrosecond);

// The factory alone, from the page already parsed: the share of the decoding beyond the parse.
void BM_MessagePage_FactoryFromParsedValue(benchmark::State& state) {
    const std::string& bytes = page();
    const Json reply = Json::parse(bytes);
    for (auto _ : state) {
        for (const Json& element : reply["data"]) {
            auto result = BaseMessage::baseMessageFromJSON(element);
            benchmark::DoNotOptimize(result.value);
        }
    }
    report(state, bytes);
}
BENCHMARK(BM_MessagePage_FactoryFromParsedValue)->Unit(benchmark::kMicrosecond);

// The JSON parse alone, of the same bytes: the floor the factory's decoding stands on.
void BM_MessagePage_JsonParseOnly(benchmark::State& state) {
    const std::string& bytes = page();
    for (auto _ : state) {
        Json value = Json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
    report(state, bytes);
}
BENCHMARK(BM_MessagePage_JsonParseOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
