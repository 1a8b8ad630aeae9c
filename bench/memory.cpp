// The memory decoded messages take: the peak while a reply is decoded and what the messages keep
// afterwards, for pages of 100, 1 000 and 10 000 messages and for 10 000 message frames, beside the
// bytes of their JSON.
// Every allocation of the program is counted through the replaced global operator new and delete.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "MessagePage.hpp"
#include "model/JsonHelpers.hpp"
#include "model/JsonText.hpp"
#include "model/MessageFactory.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void noteAllocated(void* p) {
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* allocate(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    noteAllocated(p);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace {

using palvero::BaseMessage;
using palvero::Json;

constexpr int kMessages = 10'000;

// What one measurement saw, relative to the live bytes before it.
struct Footprint {
    std::int64_t peak = 0;
    std::int64_t retained = 0;
};

template <class Work>
Footprint measure(Work&& work) {
    const std::int64_t before = liveBytes.load();
    peakBytes.store(before);
    work();
    return {peakBytes.load() - before, liveBytes.load() - before};
}

void report(benchmark::State& state, const Footprint& f, std::int64_t textBytes, std::size_t messages) {
    state.counters["text_bytes"] = static_cast<double>(textBytes);
    state.counters["peak_bytes"] = static_cast<double>(f.peak);
    state.counters["retained_bytes"] = static_cast<double>(f.retained);
    state.counters["retained_per_text_byte"] =
        static_cast<double>(f.retained) / static_cast<double>(textBytes);
    state.counters["peak_per_text_byte"] = static_cast<double>(f.peak) / static_cast<double>(textBytes);
    state.counters["retained_per_message"] = static_cast<double>(f.retained) / static_cast<double>(messages);
}

// A list reply of `range(0)` messages decoded from its bytes, each message keeping its own text; the
// messages are kept. The figures are those of the last of three decodes, when the thread's parser
// buffers exist already; `first_peak_per_text_byte` is the first decode's, which makes them.
void BM_Memory_MessagePage(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string bytes = palvero::bench::pageBytes(static_cast<int>(count));
    std::vector<std::shared_ptr<BaseMessage>> kept;
    Footprint f;
    std::optional<Footprint> first;
    for (auto _ : state) {
        kept.clear();
        kept.shrink_to_fit();
        f = measure([&] {
            kept.reserve(count);
            auto messages = palvero::detail::messagesFromListText(bytes);
            for (auto& result : *messages) {
                if (result.value) kept.push_back(std::move(result.value));
            }
        });
        if (!first) first = f;
    }
    if (kept.size() != count) return state.SkipWithError("not every message was decoded");
    report(state, f, static_cast<std::int64_t>(bytes.size()), kept.size());
    state.counters["first_peak_per_text_byte"] =
        static_cast<double>(first->peak) / static_cast<double>(bytes.size());
}
BENCHMARK(BM_Memory_MessagePage)->Arg(100)->Arg(1000)->Arg(10'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Where the bytes of a decoded 1 000-message page are. As decoded (`range(0)` 0) a message keeps its
// object and its text, from which its entities, receipts and metadata are read when first asked for:
// `texts` is the share of the texts (the bytes of the page's elements), `objects` the rest. With
// `range(0)` 1 every part is asked for first, as a host that reads them all would, and each part is
// then let go in turn (receipts, sender, receiver, metadata, raw message): the bytes that came free
// are its share, and what is left is the message objects themselves.
void BM_Memory_MessageParts(benchmark::State& state) {
    const bool askedFor = state.range(0) == 1;
    const std::string bytes = palvero::bench::pageBytes(1000);
    std::int64_t elementBytes = 0;
    const palvero::detail::JsonText text(bytes);
    const auto split = text.splitList("data");
    for (std::string_view element : split->elements) elementBytes += static_cast<std::int64_t>(element.size());
    std::vector<std::shared_ptr<BaseMessage>> kept;
    std::map<std::string, std::int64_t> parts;
    for (auto _ : state) {
        kept.clear();
        kept.shrink_to_fit();
        parts.clear();
        const std::int64_t before = liveBytes.load();
        {
            auto messages = palvero::detail::messagesFromListText(bytes);
            for (auto& result : *messages) {
                if (result.value) kept.push_back(std::move(result.value));
            }
        }
        if (!askedFor) {
            parts["total"] = liveBytes.load() - before;
            parts["texts"] = elementBytes;
            parts["objects"] = parts["total"] - elementBytes;
            continue;
        }
        for (const auto& m : kept) {
            benchmark::DoNotOptimize(m->receipts().size());
            benchmark::DoNotOptimize(m->rawMessage().has_value());
        }
        parts["total"] = liveBytes.load() - before;
        auto drop = [&](const char* name, auto&& each) {
            const std::int64_t at = liveBytes.load();
            for (const auto& m : kept) each(*m);
            parts[name] = at - liveBytes.load();
        };
        drop("receipts", [](BaseMessage& m) { m.setReceipts(std::nullopt); });
        drop("sender", [](BaseMessage& m) { m.setSender(nullptr); });
        drop("receiver", [](BaseMessage& m) { m.setReceiver(nullptr); });
        drop("metadata", [](BaseMessage& m) { m.setMetaData(std::nullopt); });
        drop("raw", [](BaseMessage& m) { m.setRawMessage(std::nullopt); });
        parts["message"] = liveBytes.load() - before;
    }
    if (kept.size() != 1000) return state.SkipWithError("not every message was decoded");
    const auto textBytes = static_cast<double>(bytes.size());
    for (const auto& [name, value] : parts)
        state.counters[name + "_per_text_byte"] = static_cast<double>(value) / textBytes;
}
BENCHMARK(BM_Memory_MessageParts)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10 000 message frames, each body read from simdjson's values into a message keeping the body's
// text, as the incoming reader does.
void BM_Memory_MessageFrames(benchmark::State& state) {
    const Json page = Json::parse(palvero::bench::pageBytes(kMessages));
    std::vector<std::string> frames;
    std::int64_t textBytes = 0;
    for (const Json& message : page["data"]) {
        frames.push_back(
            Json{{"appId", "app-1"}, {"deviceId", "web-1"}, {"type", "message"}, {"body", message}}.dump());
        textBytes += static_cast<std::int64_t>(frames.back().size());
    }
    std::vector<std::shared_ptr<BaseMessage>> kept;
    Footprint f;
    for (auto _ : state) {
        kept.clear();
        kept.shrink_to_fit();
        f = measure([&] {
            kept.reserve(frames.size());
            for (const std::string& text : frames) {
                const palvero::detail::JsonText frameText(text);
                auto result = palvero::detail::messageFromText(frameText, *frameText.memberText("body"));
                if (result.value) kept.push_back(std::move(result.value));
            }
        });
    }
    if (kept.size() != frames.size()) return state.SkipWithError("not every frame was decoded");
    report(state, f, textBytes, kept.size());
}
BENCHMARK(BM_Memory_MessageFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
