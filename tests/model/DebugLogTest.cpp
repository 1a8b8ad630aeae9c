// The debug gate and its printers, through a replaced sink.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/DebugLog.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/config/HostApp.hpp"

using palvero::HostApp;
using JsonValue = palvero::Json;
using namespace palvero::detail;

namespace {

// Runs the debug printers against two pieces of process-wide state, the installed sink and the
// installed HostApp. SetUp points the sink at the printed list, and gate installs a host app whose
// info value opens or closes logging; tests that expect output must call it before logging.
// TearDown resets both, because the sink holds a pointer to the fixture and would outlive it.
class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setDebugSink([this](std::string_view text) { printed.emplace_back(text); });
    }
    void TearDown() override {
        setDebugSink({});
        HostApp::install(HostApp());
    }
    // Each call starts from a fresh HostApp, so nullopt leaves the key truly absent and nothing
    // remains from an earlier call.
    static void gate(std::optional<JsonValue> value) {
        HostApp app;
        if (value) app.setInfoValue("Palverix", *value);
        HostApp::install(app);
    }
    // One entry per sink call, appended without a lock, so tests with several writing threads must
    // install another sink.
    std::vector<std::string> printed;
};

TEST_F(DebugLogTest, GateOnlyForTheExactText) {
    const std::string code = palvero::build::kDebugCode;
    struct Case {
        std::optional<JsonValue> value;
        bool on;
    };
    // Only the exact text opens the gate. The same digits as an integer or a double, the text with
    // surrounding whitespace, a shortened text, or the text wrapped in an array or object all keep
    // it closed.
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {code, true},
        {std::stoll(code), false},
        {std::stod(code), false},
        {" " + code, false},
        {code + " ", false},
        {code + "\n", false},
        {code.substr(0, 3), false},
        {true, false},
        {JsonValue::array({code}), false},
        {JsonValue{{"code", code}}, false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        gate(c.value);
        EXPECT_EQ(isDebugLoggingEnabled(), c.on) << (c.value ? c.value->dump() : "absent");
    }
    // Another key with the right code does not open the gate.
    HostApp app;
    app.setInfoValue("palverix", code);
    HostApp::install(app);
    EXPECT_FALSE(isDebugLoggingEnabled());
}

// debugLog puts spaces between items and ends with a newline, while debugLogLine takes its
// separator and terminator first. Each call reaches the sink once, as one complete line.
TEST_F(DebugLogTest, DebugLogJoinsItemsOnOneLine) {
    gate(std::string(palvero::build::kDebugCode));
    debugLog("socket", "connected");
    debugLog("status", 200, true, 1.5, JsonValue{{"a", 1}});
    debugLog(std::string("only"));
    debugLogLine(",", ";", "a", "b");
    EXPECT_EQ(printed, (std::vector<std::string>{"socket connected\n", "status 200 true 1.5 {\"a\":1}\n",
                                                 "only\n", "a,b;"}));
}

TEST_F(DebugLogTest, NothingWhenGateIsOff) {
    gate(std::nullopt);
    debugLog("socket", "connected");
    debugLogResponse(R"({"data":{}})");
    debugLogResponse("not json");
    EXPECT_TRUE(printed.empty());
}

TEST_F(DebugLogTest, ResponseDumpBanners) {
    gate(std::string(palvero::build::kDebugCode));
    const std::string body = R"({"data":{"uid":"a"}})";
    debugLogResponse(body);
    // Two blocks of three sink calls: start banner, body, end banner. The first body is compared
    // as parsed JSON, since its layout may differ from the input; the second must be the raw text
    // plus a newline.
    ASSERT_EQ(printed.size(), 6u);
    EXPECT_EQ(printed[0], "\n - - - - - - - - - - response start - - - - - - - - - - \n\n");
    EXPECT_EQ(JsonValue::parse(printed[1]), JsonValue::parse(body));
    EXPECT_EQ(printed[1].back(), '\n');
    EXPECT_EQ(printed[2], "\n - - - - - - - - - - response end - - - - - - - - - - \n\n");
    EXPECT_EQ(printed[3], "\n - - - - - - - - - - json start - - - - - - - - - - \n\n");
    EXPECT_EQ(printed[4], body + "\n");
    EXPECT_EQ(printed[5], "\n - - - - - - - - - - json end - - - - - - - - - - \n\n");
}

TEST_F(DebugLogTest, ResponseDumpOfUnparsableBodyIsOneLine) {
    gate(std::string(palvero::build::kDebugCode));
    debugLogResponse("<html>");
    // "7" is valid JSON but not an object, and it gets the same single line as the HTML text,
    // without banners.
    debugLogResponse("7");
    ASSERT_EQ(printed.size(), 2u);
    for (const std::string& line : printed) {
        EXPECT_GT(line.size(), 1u);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find("response start"), std::string::npos);
    }
}

TEST_F(DebugLogTest, LoggingWhileTheSinkIsReplaced) {
    gate(std::string(palvero::build::kDebugCode));
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    // Counting atomically replaces the fixture's list, which two threads could not append to
    // safely.
    setDebugSink([&](std::string_view) { first.fetch_add(1); });
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([] {
            for (int i = 0; i < 200; ++i) debugLog("line", i);
        });
    }
    for (int i = 0; i < 100; ++i) {
        setDebugSink([&](std::string_view) { second.fetch_add(1); });
        setDebugSink([&](std::string_view) { first.fetch_add(1); });
    }
    // The writers must finish before the totals are read and before the counters that the sink
    // refers to go out of scope.
    for (auto& w : writers) w.join();
    // Two threads with 200 lines each make 400. How they split between the sinks depends on
    // timing, but a lost or doubled line would change the sum.
    EXPECT_EQ(first.load() + second.load(), 400);
}

}  // namespace
