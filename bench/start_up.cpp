// Start-up with a stored login, from Palvero::init to its onSuccess (the user and settings restored
// from the cache, the socket started, the heartbeat scheduled), beside its floor: opening the cache
// and reading the stored state that start-up needs (the stored keys, the user row, the settings row).
// The socket and the HTTP transport are the test doubles and the loop is the manual one, so the
// figures are the library's own work and no network; the cache is a real SQLite file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cache/CurrentUserRepo.hpp"
#include "cache/DBHelper.hpp"
#include "cache/DBManager.hpp"
#include "cache/SettingsRepo.hpp"
#include "config/ConfigState.hpp"
#include "config/LoggedInUser.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/Settings.hpp"
#include "facade/SessionState.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/AppSettings.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/EventLoop.hpp"
#include "platform/HttpTransportFake.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/ManualEventLoop.hpp"
#include "platform/Reachability.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "platform/TestDoubles.hpp"
#include "platform/WebSocketFake.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"

namespace {

using namespace palvero;
namespace platform = palvero::platform;
using detail::SDKUserDefaults;

Json settingsDocument() {
    return {{"CHAT_HOST", "chat.palvero.test"},
            {"CHAT_WS_PORT", "443"},
            {"CHAT_WSS_PORT", "443"},
            {"MODE", "DEFAULT"},
            {"APP_VERSION", build::kLibraryMajorVersion},
            {"settingsHash", "hash-1"},
            {"extensions", Json::array({{{"id", "polls"}, {"name", "Polls"}, {"enabled", true}}})},
            {"features", {{"core.chat.enabled", true}, {"core.call.enabled", true}}}};
}

Json userObject() {
    return {{"uid", "u1"},    {"name", "Ann Example"},       {"status", "online"},
            {"jwt", "jwt-1"}, {"metadata", {{"team", "a"}}}, {"tags", {"staff"}}};
}

// A library with the stored state of a completed login, in a documents folder of its own. Each run
// begins as a fresh process would: nothing in memory, the cache closed.
class StoredLogin {
  public:
    StoredLogin() {
        folder_ =
            std::filesystem::temp_directory_path() / ("palvero-bench-start-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        platform::useInMemoryKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        HostApp::install(HostApp().setBundleId("chat.palvero.bench").setDocumentsFolder(folder_));
        platform::setHttpTransport(std::make_shared<platform::FakeHttpTransport>(loop_));
        platform::setReachability(std::make_shared<platform::SettableReachability>(true));
        platform::setWebSocketFactory(std::make_shared<platform::FakeWebSocketFactory>());
        platform::setEventLoop(loop_);
        platform::setClock(std::make_shared<platform::LoopClock>(loop_));
        freshProcess();

        SDKUserDefaults d;
        d.setString(SDKUserDefaults::KEY_APPID, "app1");
        d.setString(SDKUserDefaults::KEY_UID, "u1");
        d.setString(SDKUserDefaults::KEY_TOKEN, "token-u1");
        d.setObject(SDKUserDefaults::user_object, userObject());
        d.setObject(SDKUserDefaults::settings_object, settingsDocument());
        auto settings = detail::Settings::parse(settingsDocument());
        detail::DBHelper::createTables();
        detail::SettingsRepo().saveSettings(settings.value);
        detail::CurrentUserRepo().insertCurrentUser(*detail::readLoggedInUser(userObject()).value);
        detail::DBManager::shared().close();
    }
    ~StoredLogin() {
        freshProcess();
        platform::setWebSocketFactory(nullptr);
        platform::setReachability(nullptr);
        platform::setHttpTransport(nullptr);
        platform::setClock(nullptr);
        platform::setEventLoop(nullptr);
        HostApp::install(HostApp());
        platform::setSecureStore(nullptr);
        platform::setKeyValueSuiteOpener(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    StoredLogin(const StoredLogin&) = delete;
    StoredLogin& operator=(const StoredLogin&) = delete;

    // Forgets what the library holds in memory and closes the cache; the stored state stays. The
    // work the last run left on the loop runs first: run after the close, it could open the cache
    // again and make the next run's open look free.
    void freshProcess() {
        loop_->runPending();
        detail::PalveroSocketController::resetShared();
        detail::realtimeState().reset();
        detail::resetFacadeState();
        detail::resetConfigState();
        loop_->runPending();
        detail::DBManager::shared().close();
    }

  private:
    std::filesystem::path folder_;
    std::shared_ptr<platform::ManualEventLoop> loop_ = std::make_shared<platform::ManualEventLoop>();
};

void BM_StartUp_StoredLoginToOnSuccess(benchmark::State& state) {
    StoredLogin stored;
    for (auto _ : state) {
        state.PauseTiming();
        stored.freshProcess();
        state.ResumeTiming();
        // Building the app settings applies them; it is the host app's first step of start-up.
        const AppSettings settings = AppSettings::AppSettingsBuilder().setRegion("eu").build();
        bool succeeded = false;
        std::string failure;
        Palvero::init(
            "app1", settings, [&](bool) { succeeded = true; },
            [&](const PalveroException& e) { failure = e.errorCode(); });
        if (!succeeded) return state.SkipWithError(("start-up failed: " + failure).c_str());
        // The stored login must have survived the start-up: a start-up that logged the user out is fast,
        // and measures nothing.
        if (!Palvero::getLoggedInUser() || !SDKUserDefaults().getAuthToken())
            return state.SkipWithError("start-up did not keep and restore the login");
        if (!detail::DBManager::shared().session().isOpen()) return state.SkipWithError("cache not opened");
    }
}
BENCHMARK(BM_StartUp_StoredLoginToOnSuccess)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor: the reads that any start-up with a stored login does, and nothing else.
void BM_StartUp_Floor_OpenCacheAndReadStoredState(benchmark::State& state) {
    StoredLogin stored;
    for (auto _ : state) {
        state.PauseTiming();
        stored.freshProcess();
        state.ResumeTiming();
        SDKUserDefaults d;
        auto token = d.getAuthToken();
        auto uid = d.getUID();
        auto user = detail::CurrentUserRepo().getCurrentUser();
        auto settings = detail::SettingsRepo().storedSettingsDocument();
        if (!token || !uid || !user || !settings) return state.SkipWithError("the stored state is not there");
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(BM_StartUp_Floor_OpenCacheAndReadStoredState)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
