// What a kill loses while messages stream: a child process hands a long batch of messages to a
// delegate that takes 300 us each, on the real event loop with the file-backed settings suite, and is
// killed at a random message. The parent then reads the latest message id the suite file kept. What a
// restart would deliver again is every message after it: `max_span_ms` is the longest span of loop
// time those messages took, over the trials; `ahead` counts the trials whose stored id was ahead of
// the last message the delegate was handed (it must stay 0).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "config/DelegateRegistry.hpp"
#include "config/SessionGate.hpp"
#include "palvero/config/Delegates.hpp"
#include "palvero/model/TextMessage.hpp"
#include "platform/EventLoop.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStore.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "realtime/IncomingMessageDispatch.hpp"
#include "support/ChatSamples.hpp"

namespace {

namespace platform = palvero::platform;
namespace detail = palvero::detail;

constexpr int kMessages = 3000;
constexpr auto kDelegateTime = std::chrono::microseconds(300);

// Shared between the child and the parent (an anonymous shared mapping): the last id handed to the
// delegate and the loop time at which each was handed.
struct Shared {
    std::atomic<std::int64_t> handed{0};
    std::atomic<std::int64_t> handedAt[kMessages + 1];
};

class BusyDelegate final : public palvero::PalveroMessageDelegate {
  public:
    explicit BusyDelegate(Shared* shared) : shared_(shared) {}
    void onTextMessageReceived(const std::shared_ptr<palvero::TextMessage>& message) override {
        const auto until = std::chrono::steady_clock::now() + kDelegateTime;
        while (std::chrono::steady_clock::now() < until) {
        }
        const std::int64_t id = message->id();
        shared_->handedAt[id].store(platform::eventLoop()->now());
        shared_->handed.store(id);
    }

  private:
    Shared* shared_;
};

[[noreturn]] void runChild(Shared* shared, const std::filesystem::path& data) {
    platform::setLibraryDataFolder(data);
    platform::setKeyValueSuiteOpener(nullptr);
    platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
    auto delegate = std::make_shared<BusyDelegate>(shared);
    detail::delegates().message.set(delegate);
    std::vector<std::shared_ptr<palvero::BaseMessage>> messages;
    for (int id = 1; id <= kMessages; ++id)
        messages.push_back(
            palvero::BaseMessage::baseMessageFromJSON(palvero::test::textMessageJson(id, "u2", "u1", "hi")).value);
    // One task of the loop, as a batch of frames is.
    platform::eventLoop()->post([messages] {
        for (const auto& message : messages) detail::dispatchIncomingMessage(message);
    });
    for (;;) ::pause();
}

std::int64_t storedId(const std::filesystem::path& data) {
    std::ifstream in(data / "PalverixUserDefaults.json");
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    return doc.is_object() ? doc.value("latestMessageId", std::int64_t{0}) : 0;
}

void BM_KillWhileMessagesStream(benchmark::State& state) {
    void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        state.SkipWithError("no shared mapping");
        return;
    }
    std::mt19937 random(20270104);
    std::uniform_int_distribution<int> killAt(300, kMessages - 300);
    std::int64_t maxSpan = 0;
    double spans = 0;
    int trials = 0;
    int ahead = 0;
    for (auto _ : state) {
        auto* shared = new (memory) Shared();
        std::string pattern = (std::filesystem::temp_directory_path() / "palvero-kill.XXXXXX").string();
        const std::filesystem::path data = ::mkdtemp(pattern.data());
        const pid_t child = ::fork();
        if (child == 0) runChild(shared, data);
        const int at = killAt(random);
        while (shared->handed.load() < at) std::this_thread::sleep_for(std::chrono::microseconds(50));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::int64_t last = shared->handed.load();
        const std::int64_t stored = storedId(data);
        if (stored > last) ++ahead;
        // Nothing kept yet: every message handed would come again.
        const std::int64_t from = shared->handedAt[std::max<std::int64_t>(stored, 1)].load();
        const std::int64_t span = shared->handedAt[last].load() - from;
        maxSpan = std::max(maxSpan, span);
        spans += static_cast<double>(span);
        ++trials;
        std::filesystem::remove_all(data);
    }
    ::munmap(memory, sizeof(Shared));
    state.counters["max_span_ms"] = static_cast<double>(maxSpan);
    state.counters["mean_span_ms"] = trials ? spans / trials : 0;
    state.counters["ahead"] = ahead;
}
BENCHMARK(BM_KillWhileMessagesStream)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
