// A page of 100 messages of mixed kinds: JSON bytes to message entities through the factory, beside
// the JSON parse of the same bytes alone.
#include <benchmark/benchmark.h>

#include "model/JsonHelpers.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "support/ChatSamples.hpp"

namespace {

// Times how one 100-message page is decoded, once through the message factory and once by the
// plain JSON parse, over the same bytes. The page is made and dumped on the first call and then
// kept in a static, so both benchmarks share one input and build it outside their loops.
const std::string& pageBytes() {
    static const std::string bytes = palvero::test::messagePage(100).dump();
    return bytes;
}

void BM_MessagePage_Factory(benchmark::State& state) {
    const std::string& bytes = pageBytes();
    for (auto _ : state) {
        auto data = palvero::detail::parseResponseData(bytes);
        std::size_t built = 0;
        for (const auto& element : *data.value) {
            auto message = palvero::BaseMessage::baseMessageFromJSON(element);
            built += message.value ? 1 : 0;
            benchmark::DoNotOptimize(message.value);
        }
        // A message that was not built is left out of the count, so a single failure gives 99 and
        // marks the run as an error.
        if (built != 100) state.SkipWithError("the factory did not build every message");
    }
    state.SetItemsProcessed(state.iterations() * 100);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MessagePage_Factory)->Unit(benchmark::kMicrosecond);

void BM_MessagePage_JsonParseOnly(benchmark::State& state) {
    const std::string& bytes = pageBytes();
    for (auto _ : state) {
        auto value = palvero::Json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * 100);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MessagePage_JsonParseOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
