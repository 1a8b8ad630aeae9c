// Finding and loading the calls library, and the typed face on its table, against the fake calls
// library loaded through dlopen from the path a host app gives.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <thread>

#include "FakeCalls.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/CallsLibraryLoader.hpp"
#include "platform/ManualEventLoop.hpp"

namespace palvero::platform {
namespace {

using testing::FakeCalls;

// The loaded library, the host app's configuration, the environment variable and the event loop
// all belong to the process, so each test starts from a clean set and puts it back afterwards.
// Tests pick a library with usePath or the variable, load it, and then drive the loop by hand to
// let events through.
class CallsLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("PALVERO_CALLS_LIBRARY");
        // A loaded library is kept whatever the configuration says later, so without this a test
        // would get the library of the test before it.
        forgetCallsLibraryForTesting();
        loop = std::make_shared<ManualEventLoop>();
        setEventLoop(loop);
    }
    void TearDown() override {
        forgetCallsLibraryForTesting();
        ::unsetenv("PALVERO_CALLS_LIBRARY");
        HostApp::install(HostApp());
        setEventLoop(nullptr);
    }
    static void usePath(const std::string& path) { HostApp::install(HostApp().setCallsLibraryPath(path)); }

    std::shared_ptr<const CallsFramework> loadFake() {
        usePath(PALVERO_FAKE_CALLS_LIBRARY);
        CallsLibraryLoad load = loadCallsLibrary();
        // The check does not stop the test, because a fatal GoogleTest assertion cannot be used in
        // a function that returns a value. Callers therefore assert that the framework is not null
        // before they use it.
        EXPECT_EQ(load.problem, CallsLibraryProblem::none) << load.detail;
        return load.framework;
    }

    std::shared_ptr<ManualEventLoop> loop;
};

TEST_F(CallsLibraryTest, EachWayOfNotHavingACallsLibraryIsAnAnswerNotACrash) {
    struct Case {
        std::string path;
        CallsLibraryProblem problem;
        std::string inDetail;
    };
    // The cases go one step further each time: no path at all, a path refused for being relative,
    // an absolute path with no file behind it, and a library that is found but has another
    // version.
    const Case cases[] = {
        {"", CallsLibraryProblem::notConfigured, "PALVERO_CALLS_LIBRARY"},
        {"libpalverixcalls.so", CallsLibraryProblem::notLoadable, "must be absolute"},
        {"/nonexistent/libpalverixcalls.so", CallsLibraryProblem::notLoadable, "did not load"},
        {PALVERO_FAKE_CALLS_OTHER_VERSION, CallsLibraryProblem::wrongVersion, "version 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        usePath(c.path);
        // Nothing is forgotten between the cases, so this also shows that a failed load is not
        // remembered: the next path is tried afresh.
        CallsLibraryLoad load = loadCallsLibrary();
        EXPECT_EQ(load.problem, c.problem);
        EXPECT_FALSE(load.framework);
        EXPECT_NE(load.detail.find(c.inDetail), std::string::npos) << load.detail;
    }
}

TEST_F(CallsLibraryTest, TheHostAppsPathComesBeforeTheVariableAndALoadedLibraryStays) {
    ::setenv("PALVERO_CALLS_LIBRARY", PALVERO_FAKE_CALLS_LIBRARY, 1);
    // No host app path is set at this point, so the variable alone decides.
    CallsLibraryLoad byVariable = loadCallsLibrary();
    ASSERT_EQ(byVariable.problem, CallsLibraryProblem::none) << byVariable.detail;
    EXPECT_EQ(byVariable.framework->origin(), PALVERO_FAKE_CALLS_LIBRARY);

    // Loaded once, it is kept even when the configuration changes afterwards.
    usePath(PALVERO_FAKE_CALLS_OTHER_VERSION);
    // Comparing the pointers shows that it is the very same framework; a new load from the path
    // just set would have ended in wrongVersion.
    EXPECT_EQ(loadCallsLibrary().framework, byVariable.framework);

    forgetCallsLibraryForTesting();
    // Both sources are set now. The variable still names the good library, so wrongVersion can
    // only come from the host app's path.
    EXPECT_EQ(loadCallsLibrary().problem, CallsLibraryProblem::wrongVersion);
}

TEST_F(CallsLibraryTest, ValuesOfEveryKindReachTheCallsLibraryAsSent) {
    // This opens the same file as loadFake, and dlopen keeps one copy of a file per process, so
    // the fake's record shows what palvero sends. Its constructor clears that record and so must
    // run before the first message.
    FakeCalls fake;
    auto calls = loadFake();
    ASSERT_TRUE(calls);
    EXPECT_FALSE(calls->make("UIView"));
    {
        // The two objects live in a block of their own, so that their release can be counted after
        // it.
        auto builder = calls->make("PalveroRTCViewBuilder");
        auto view = calls->make("PalveroRTCView");
        ASSERT_TRUE(builder && view);
        // Only the address of this variable matters; it stands in for a native view.
        int host = 0;
        EXPECT_TRUE(calls->sendText(*builder, "setAppID:", "app1"));
        EXPECT_TRUE(calls->sendBool(*builder, "setIsInitiator:", true));
        EXPECT_TRUE(calls->sendJson(*builder, "setRtcUser:", R"({"uid":"u1"})"));
        EXPECT_TRUE(calls->sendView(*builder, "setView:", &host));
        EXPECT_TRUE(calls->sendObject(*view, "initWithBuilder:", *builder));
        EXPECT_TRUE(calls->send(*view, "startSession"));
        // The first refusal is for an unknown message, the second for a known one given a value of
        // the wrong kind. The exact lists below show that neither is recorded as sent.
        EXPECT_FALSE(calls->send(*view, "explode"));
        EXPECT_FALSE(calls->sendBool(*builder, "setAppID:", true));
        // The view travels as its address, written as a decimal number in JSON.
        EXPECT_EQ(
            fake.sent("PalveroRTCViewBuilder"),
            (std::vector<std::string>{
                "setAppID:=\"app1\"", "setIsInitiator:=true", "setRtcUser:={\"uid\":\"u1\"}",
                "setView:={\"view\":" + std::to_string(reinterpret_cast<std::uintptr_t>(&host)) + "}"}));
        // An object is passed by its number, and the builder was made first.
        EXPECT_EQ(fake.sent("PalveroRTCView"),
                  (std::vector<std::string>{"initWithBuilder:={\"object\":1}", "startSession"}));
        EXPECT_EQ(fake.liveObjects(), 2);
    }
    // Dropping the handles at the end of the block was enough; no explicit release is needed.
    EXPECT_EQ(fake.liveObjects(), 0);
}

TEST_F(CallsLibraryTest, TheBuilderEchoesItsRegionAlsoWhenItIsLongerThanAFirstGuess) {
    FakeCalls fake;
    auto calls = loadFake();
    ASSERT_TRUE(calls);
    auto builder = calls->make("PalveroRTCViewBuilder");
    // A known text that was never set reads as empty, while an unknown name, as in the last check,
    // gives no value at all.
    EXPECT_EQ(calls->readText(*builder, "region"), "");
    // A text this long must come back whole, not cut to the size of a first buffer.
    const std::string longRegion(300, 'r');
    calls->sendText(*builder, "setRegion:", longRegion);
    EXPECT_EQ(calls->readText(*builder, "region"), longRegion);
    EXPECT_EQ(calls->readText(*builder, "colour"), std::nullopt);
}

TEST_F(CallsLibraryTest, EventsAndRepliesRunOnTheEventLoopAndStopWithTheirObject) {
    FakeCalls fake;
    auto calls = loadFake();
    ASSERT_TRUE(calls);
    auto events = calls->make("CallingEvents");
    std::vector<std::optional<std::string>> heard;
    // The handler captures a copy of this pointer. Once the local one is reset, the handler holds
    // the last copy, so the weak pointer expires exactly when the handler is destroyed.
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> watch = sentinel;
    EXPECT_TRUE(calls->onEvent(
        *events,
        "RTCEventOnLeft:", [&heard, sentinel](std::optional<std::string> text) { heard.push_back(text); }));
    EXPECT_FALSE(calls->onEvent(*events, "RTCEventOnNothing:", [](std::optional<std::string>) {}));
    sentinel.reset();

    // The answer counts the handlers the fake called, which is 1 even though the test's own code
    // has not run yet: the text waits on the loop.
    EXPECT_EQ(fake.fire("RTCEventOnLeft:", R"({"uid":"u2"})"), 1);
    EXPECT_TRUE(heard.empty());  // not on the calls library's thread
    loop->runPending();
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{R"({"uid":"u2"})"}));

    auto view = calls->make("PalveroRTCView");
    fake.setAudioModes(Json::array({Json{{"type", "SPEAKER"}}}));
    std::optional<std::string> modes;
    EXPECT_TRUE(
        calls->sendWithReply(*view, "getAudioModes:", [&](std::optional<std::string> t) { modes = t; }));
    // A reply takes the same way as an event and is delivered only when the loop runs.
    loop->runPending();
    EXPECT_EQ(modes, R"([{"type":"SPEAKER"}])");

    // Releasing the object must also drop its handlers, or a later event would call into state
    // that is gone.
    events.reset();
    EXPECT_TRUE(watch.expired());  // the calls library let go of the handler
    EXPECT_EQ(fake.fire("RTCEventOnLeft:", "{}"), 0);
}

TEST_F(CallsLibraryTest, AnEventFiredOnAnotherThreadIsHeardOnTheLoop) {
    FakeCalls fake;
    auto calls = loadFake();
    ASSERT_TRUE(calls);
    auto events = calls->make("CallingEvents");
    std::atomic<int> heard{0};
    // Needs no lock: the handler runs inside runPending, on the same thread that reads this at the
    // end.
    std::thread::id heardOn;
    calls->onEvent(*events, "RTCEventOnCallEnded:", [&](std::optional<std::string> text) {
        EXPECT_FALSE(text);
        heardOn = std::this_thread::get_id();
        ++heard;
    });
    // A thread of the calls library fires while the loop runs other work.
    std::thread firer([&] {
        // The last argument has the fake fire from yet another thread, and the missing JSON must
        // arrive as no value, not as empty text.
        for (int i = 0; i < 20; ++i) fake.fire("RTCEventOnCallEnded:", std::nullopt, true);
    });
    while (heard < 20) loop->runPending();
    // The thread uses the fake by reference and must end before the fake is destroyed. Destroying
    // a thread that was not joined would also end the program.
    firer.join();
    EXPECT_EQ(heard, 20);
    EXPECT_EQ(heardOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace palvero::platform
