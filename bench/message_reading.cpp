// Cost of the main road of incoming data: reply text to message objects, and the debug gate when off.
#include <benchmark/benchmark.h>

#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/config/HostApp.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "palvero/model/Conversation.hpp"

namespace {

// Measures what it costs to turn the JSON of one message or conversation into its object, and what
// a debug log call costs under the installed host settings. This sample message feeds every
// decoding benchmark here: as it stands, with receipts added, or nested as a conversation's last
// message. Only the reply-text benchmark parses inside its timed loop; the others parse beforehand
// and time the decoding alone.
const char* kTextMessage =
    R"({"id":"42","sender":"alice","receiverType":"user","receiver":"bob","category":"message",
  "type":"text","sentAt":1700000000,"conversationId":"alice_user_bob","data":{"text":"hello there","muid":"m-1",
  "resource":"ios-1","metadata":{"k":"v"},"entities":{"sender":{"entityType":"user","entity":{"uid":"alice",
  "name":"Alice","status":"online","lastActiveAt":1700000000}},"receiver":{"entityType":"user","entity":{"uid":"bob",
  "name":"Bob","status":"offline"}}}}})";

// Adds n receipts to the sample and returns it as text. With n = 2 the recipients are u0 and u1,
// delivered at 1700000000 and 1700000001 and each read 100 later.
std::string withReceipts(int n) {
    palvero::Json d = palvero::Json::parse(kTextMessage);
    palvero::Json list = palvero::Json::array();
    for (int i = 0; i < n; ++i) {
        list.push_back(
            {{"recipient", {{"uid", "u" + std::to_string(i)}, {"name", "User"}, {"status", "available"}}},
             {"deliveredAt", 1700000000 + i},
             {"readAt", 1700000100 + i}});
    }
    d["receipts"] = {{"data", list}};
    return d.dump();
}

void BM_TextMessageFromReplyText(benchmark::State& state) {
    const std::string text = kTextMessage;
    for (auto _ : state) {
        auto value = palvero::detail::parseJsonText(text);
        auto message = palvero::BaseMessage::baseMessageFromJSON(*value);
        benchmark::DoNotOptimize(message.value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextMessageFromReplyText);

void BM_TextMessageFromParsedValue(benchmark::State& state) {
    const palvero::Json value = palvero::Json::parse(kTextMessage);
    for (auto _ : state) benchmark::DoNotOptimize(palvero::BaseMessage::baseMessageFromJSON(value).value);
}
BENCHMARK(BM_TextMessageFromParsedValue);

void BM_MessageWithReceipts(benchmark::State& state) {
    // The argument is the number of receipts. The runs with 1 and 50 differ by 49 receipts, so
    // their time difference divided by 49 gives the cost of one.
    const palvero::Json value = palvero::Json::parse(withReceipts(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(palvero::BaseMessage::baseMessageFromJSON(value).value);
}
BENCHMARK(BM_MessageWithReceipts)->Arg(1)->Arg(50);

void BM_ConversationWithLastMessage(benchmark::State& state) {
    palvero::Json d{{"conversationId", "alice_user_bob"},
                    {"conversationType", "user"},
                    {"unreadMessageCount", "3"},
                    {"updatedAt", 1700000000},
                    {"lastMessage", palvero::Json::parse(kTextMessage)},
                    {"conversationWith", {{"uid", "bob"}, {"name", "Bob"}}}};
    for (auto _ : state) benchmark::DoNotOptimize(palvero::Conversation::conversationFromJSON(&d).value);
}
BENCHMARK(BM_ConversationWithLastMessage);

void BM_DebugLogGateOff(benchmark::State& state) {
    palvero::HostApp app;
    // The host app is installed before the loop, so the timed part is the debugLog call alone.
    app.setInfoValue("CFBundleName", "bench").setInfoValue("OtherKey", palvero::Json::object());
    palvero::HostApp::install(app);
    for (auto _ : state) palvero::detail::debugLog("socket", "message", 42);
}
BENCHMARK(BM_DebugLogGateOff);

}  // namespace

BENCHMARK_MAIN();
