// What one read or write of the stored login state costs on each backend: the REST client reads the
// token and the uid for every request, the realtime channel writes the latest message id per message.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "config/SDKUserDefaults.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "platform/SecureStoreLibsecret.hpp"
#include "platform/SecureStoreMemory.hpp"

namespace {

using palvero::detail::SDKUserDefaults;
namespace platform = palvero::platform;

// Gives one benchmark a fresh data folder for as long as the object lives. Declare it before
// anything opens a suite, since the constructor changes process-wide platform settings and the
// destructor resets the folder and the suites before it deletes the files.
struct TempData {
    TempData() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "palvero-bench.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        platform::setLibraryDataFolder(path);
        platform::setKeyValueSuiteOpener(nullptr);
        platform::resetKeyValueSuites();
    }
    ~TempData() {
        platform::setLibraryDataFolder(std::nullopt);
        platform::resetKeyValueSuites();
        std::filesystem::remove_all(path);
    }
    std::filesystem::path path;
};

void BM_ReadUid_FileSuite(benchmark::State& state) {
    TempData temp;
    SDKUserDefaults(platform::openKeyValueSuite(SDKUserDefaults::kSuiteName), nullptr)
        .setString("Palvero_UID", "u1");
    for (auto _ : state) {
        // The suite is opened and wrapped inside the loop, so the time covers both as well as the
        // read.
        SDKUserDefaults stored(platform::openKeyValueSuite(SDKUserDefaults::kSuiteName), nullptr);
        benchmark::DoNotOptimize(stored.getUID());
    }
}
BENCHMARK(BM_ReadUid_FileSuite);

void BM_WriteLatestMessageId_FileSuite(benchmark::State& state) {
    TempData temp;
    std::int64_t id = 0;
    for (auto _ : state) {
        SDKUserDefaults stored(platform::openKeyValueSuite(SDKUserDefaults::kSuiteName), nullptr);
        // The id goes 1, 2, 3 and so on, so no write repeats the value before it.
        stored.setInt(SDKUserDefaults::KEY_LATEST_MESSAGE_ID, ++id);
    }
}
BENCHMARK(BM_WriteLatestMessageId_FileSuite)->Unit(benchmark::kMicrosecond);

// The suite stays in memory for each caller, so the secure store passed in is what differs between
// the token benchmarks.
void readToken(benchmark::State& state, std::shared_ptr<platform::SecureStore> secure) {
    auto suite = std::make_shared<platform::InMemoryKeyValueStore>();
    SDKUserDefaults(suite, secure).setString(SDKUserDefaults::KEY_TOKEN, std::string(64, 't'));
    for (auto _ : state) benchmark::DoNotOptimize(SDKUserDefaults(suite, secure).getAuthToken());
    // A store may outlast the process, as a keyring does, so the token is taken out again after
    // the timed loop.
    SDKUserDefaults(suite, secure).remove(SDKUserDefaults::KEY_TOKEN);
}

void BM_ReadToken_Memory(benchmark::State& state) {
    readToken(state, std::make_shared<platform::InMemorySecureStore>());
}
BENCHMARK(BM_ReadToken_Memory);

void BM_ReadToken_Files(benchmark::State& state) {
    TempData temp;
    readToken(state, std::make_shared<platform::FileSecureStore>(temp.path / "secure"));
}
BENCHMARK(BM_ReadToken_Files)->Unit(benchmark::kMicrosecond);

void BM_ReadToken_Libsecret(benchmark::State& state) {
    if (!platform::LibsecretSecureStore::isUsable()) {
        state.SkipWithError("no unlocked Secret Service (run under scripts/with-keyring)");
        // SkipWithError only marks the run as failed; without this return the keyring would still
        // be used.
        return;
    }
    // The process id keeps the names of simultaneous runs apart.
    readToken(state, std::make_shared<platform::LibsecretSecureStore>("palvero-bench-" +
                                                                      std::to_string(::getpid())));
}
BENCHMARK(BM_ReadToken_Libsecret)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
