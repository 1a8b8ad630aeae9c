// What one incoming frame costs from its text to the delegate: parsing, the own-device filter, the
// entity readers and, for messages, the latest-message id written to the stored state.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigState.hpp"
#include "config/ServiceValues.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/Delegates.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStore.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "realtime/PalveroSocketsIncomingDataController.hpp"

namespace {

namespace platform = palvero::platform;
namespace detail = palvero::detail;

// Sends prepared frame texts one after another through the library's receive function and then
// compares the delegate's count with the number of iterations. That comparison relies on each
// frame reaching the delegate before the loop ends. Setup swaps the process-wide stores,
// configuration and delegate for the length of one run, and its destructor puts them back for the
// next. The frames name "dev-other" as their device while Setup registers "dev-self", so they do
// not count as the library's own.
const char* kTypingFrame =
    R"({"appId":"app","deviceId":"dev-other","type":"typing_indicator","receiver":"bob","receiverType":"user",
  "sender":"alice","body":{"action":"started","user":{"uid":"alice","name":"Alice","status":"online"}}})";

// framesOf looks for the exact text "id":"42" in here. With other spacing or another id it would
// find nothing and return identical frames.
const char* kTextFrame =
    R"({"appId":"app","deviceId":"dev-other","type":"message","receiver":"bob","receiverType":"user",
  "sender":"alice","body":{"id":"42","sender":"alice","receiverType":"user","receiver":"bob","category":"message",
  "type":"text","sentAt":1700000000,"conversationId":"alice_user_bob","data":{"text":"hello there","muid":"m-1",
  "resource":"dev-other","entities":{"sender":{"entityType":"user","entity":{"uid":"alice","name":"Alice",
  "status":"online"}},"receiver":{"entityType":"user","entity":{"uid":"bob","name":"Bob"}}}}}})";

// Counts typing and text callbacks alike, because a run sends only one kind. A frame delivered
// through some other callback leaves the count short, and run then reports an error.
class Counting final : public palvero::PalveroMessageDelegate {
  public:
    void onTypingStarted(const std::shared_ptr<palvero::TypingIndicator>&) override { ++count; }
    void onTextMessageReceived(const std::shared_ptr<palvero::TextMessage>&) override { ++count; }
    long count = 0;
};

// The library's state for one benchmark: a resource id, a message delegate, and the chosen suite.
struct Setup {
    explicit Setup(bool fileSuite) {
        if (fileSuite) {
            // mkdtemp writes the final name over the six X characters, so it needs a changeable
            // buffer and not a temporary string.
            std::string pattern = (std::filesystem::temp_directory_path() / "palvero-bench.XXXXXX").string();
            folder = ::mkdtemp(pattern.data());
            platform::setLibraryDataFolder(folder);
            platform::setKeyValueSuiteOpener(nullptr);
        } else {
            platform::useInMemoryKeyValueSuites();
        }
        // Comes after the choice of suite, so that suites opened under the former choice are not
        // used again.
        platform::resetKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        detail::resetConfigState();
        // Set after the configuration reset, which would otherwise undo it.
        detail::facadeState().update([](detail::FacadeValues& v) { v.resourceId = "dev-self"; });
        palvero::Palvero::setMessagedelegate(delegate);
    }
    // Undoes the constructor's settings and deletes the folder last, once the suites in it have
    // been reset. With the memory suite the path is empty and nothing is deleted.
    ~Setup() {
        detail::resetConfigState();
        platform::setSecureStore(nullptr);
        platform::setKeyValueSuiteOpener(nullptr);
        platform::setLibraryDataFolder(std::nullopt);
        platform::resetKeyValueSuites();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    // Kept as a member so that run can read the count after the loop.
    std::shared_ptr<Counting> delegate = std::make_shared<Counting>();
    std::filesystem::path folder;
};

// Frames that differ in their message id, as a stream of messages does (the stored id changes each time).
std::vector<std::string> framesOf(const char* frame) {
    std::vector<std::string> out;
    const std::string text = frame;
    const auto at = text.find(R"("id":"42")");
    for (int i = 0; i < 64; ++i) {
        // The typing frame has no such id, so all its 64 entries are the same text.
        if (at == std::string::npos) {
            out.push_back(text);
        } else {
            // The searched text is 9 characters long, hence the 9 skipped. Ids run from 100 to
            // 163, and as the list is used in a circle, 163 is followed by 100 and neighbours
            // still differ.
            out.push_back(text.substr(0, at) + R"("id":")" + std::to_string(100 + i) + "\"" +
                          text.substr(at + 9));
        }
    }
    return out;
}

// The library may call a benchmark several times with growing iteration counts. Each call makes a
// new Setup, so the delegate's count starts at zero. The texts are built before the loop and are
// not timed.
void run(benchmark::State& state, const char* frame, bool fileSuite) {
    Setup setup(fileSuite);
    const std::vector<std::string> texts = framesOf(frame);
    std::size_t next = 0;
    for (auto _ : state) detail::didReceiveIncomingFrame(texts[next++ % texts.size()]);
    // Turns a filtered or unreadable frame into an error, since dropping frames early would
    // otherwise look like a fast result.
    if (setup.delegate->count != static_cast<long>(state.iterations()))
        state.SkipWithError("frame not delivered");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_TypingFrame(benchmark::State& state) {
    run(state, kTypingFrame, false);
}
BENCHMARK(BM_TypingFrame);

void BM_TextMessageFrame_MemorySuite(benchmark::State& state) {
    run(state, kTextFrame, false);
}
BENCHMARK(BM_TextMessageFrame_MemorySuite);

// Every message writes the latest-message id: with the file suite that is a file written and renamed.
void BM_TextMessageFrame_FileSuite(benchmark::State& state) {
    run(state, kTextFrame, true);
}
BENCHMARK(BM_TextMessageFrame_FileSuite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
