// A message-list page of 10 and of 100 mixed messages, from the reply bytes to message objects through
// the message factory, beside the JSON parse of the same bytes alone (nlohmann's tree) and simdjson's
// parse with a walk over every value (the parsing limit).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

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

const std::string& page(std::int64_t size) {
    static const std::string ten = palvero::bench::pageBytes(10);
    static const std::string hundred = palvero::bench::pageBytes(100);
    return size == 10 ? ten : hundred;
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
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["page_bytes"] = static_cast<double>(bytes.size());
}

void BM_MessagePage_Factory(benchmark::State& state) {
    const std::string& bytes = page(state.range(0));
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
        if (decodePage(bytes) != state.range(0)) {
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
BENCHMARK(BM_MessagePage_Factory)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The page decoded and then every part of every message asked for (sender, receiver, receipts,
// metadata; the raw message stays text): what a host that reads them all pays, the parts that a
// message read from text defers included.
void BM_MessagePage_FactoryThenEveryPart(benchmark::State& state) {
    const std::string& bytes = page(state.range(0));
    for (auto _ : state) {
        auto messages = palvero::detail::messagesFromListText(bytes);
        for (auto& result : *messages) {
            benchmark::DoNotOptimize(result.value->sender().get());
            benchmark::DoNotOptimize(result.value->receipts().size());
        }
    }
    report(state, bytes);
}
BENCHMARK(BM_MessagePage_FactoryThenEveryPart)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The factory alone, from the page already parsed: the share of the decoding beyond the parse.
void BM_MessagePage_FactoryFromParsedValue(benchmark::State& state) {
    const std::string& bytes = page(state.range(0));
    const Json reply = Json::parse(bytes);
    for (auto _ : state) {
        for (const Json& element : reply["data"]) {
            auto result = BaseMessage::baseMessageFromJSON(element);
            benchmark::DoNotOptimize(result.value);
        }
    }
    report(state, bytes);
}
BENCHMARK(BM_MessagePage_FactoryFromParsedValue)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The JSON parse alone, of the same bytes: the floor the factory's decoding stands on.
void BM_MessagePage_JsonParseOnly(benchmark::State& state) {
    const std::string& bytes = page(state.range(0));
    for (auto _ : state) {
        Json value = Json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
    report(state, bytes);
}
BENCHMARK(BM_MessagePage_JsonParseOnly)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// Touches every value under `element`: each key and string is read, each number and boolean taken.
std::size_t walk(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::OBJECT: {
            std::size_t sum = 0;
            for (auto [key, value] : simdjson::dom::object(element)) sum += key.size() + walk(value);
            return sum;
        }
        case element_type::ARRAY: {
            std::size_t sum = 0;
            for (simdjson::dom::element value : simdjson::dom::array(element)) sum += walk(value);
            return sum;
        }
        case element_type::STRING:
            return std::string_view(element).size();
        case element_type::INT64:
            return static_cast<std::size_t>(std::int64_t(element));
        case element_type::UINT64:
            return static_cast<std::size_t>(std::uint64_t(element));
        case element_type::DOUBLE:
            return static_cast<std::size_t>(double(element));
        case element_type::BOOL:
            return bool(element) ? 1 : 0;
        case element_type::NULL_VALUE:
            return 0;
    }
    return 0;
}

// simdjson's parse of the same bytes (its parser kept, as the library keeps one per thread) and a walk
// over every value: what reading the page costs before any message object is made.
void BM_MessagePage_SimdjsonWalkOnly(benchmark::State& state) {
    const std::string& bytes = page(state.range(0));
    const simdjson::padded_string padded(bytes);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root)) {
            state.SkipWithError("simdjson refused the page");
            return;
        }
        benchmark::DoNotOptimize(walk(root));
    }
    report(state, bytes);
}
BENCHMARK(BM_MessagePage_SimdjsonWalkOnly)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
