// A fresh library per test for the facade: manual event loop, scripted HTTP transport and WebSocket
// factory, in-memory stores, a documents folder of the test's own, delegates that record what they
// hear, and the debug lines collected.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cache/CurrentUserRepo.hpp"
#include "cache/DBHelper.hpp"
#include "cache/DBManager.hpp"
#include "cache/SettingsRepo.hpp"
#include "config/ConfigState.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/LoggedInUser.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "config/Settings.hpp"
#include "facade/SessionState.hpp"
#include "model/DebugLog.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/AppSettings.hpp"
#include "palvero/config/Delegates.hpp"
#include "palvero/config/HostApp.hpp"
#include "palvero/model/CurrentUser.hpp"
#include "palvero/model/User.hpp"
#include "platform/HttpTransportFake.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/ManualEventLoop.hpp"
#include "platform/Reachability.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "platform/TestDoubles.hpp"
#include "platform/WebSocketFake.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/PalveroSocketOutgoingDataController.hpp"
#include "realtime/RealtimeState.hpp"
#include "support/EventRecorder.hpp"

namespace palvero::testing {

/// Records the login delegate's events in order ("success:<uid>", "failed:<code>", "logout").
class RecordingLoginDelegate : public PalveroLoginDelegate, public test::EventRecorder {
  public:
    // A null user or one without a uid is noted as "success:" with nothing after the colon, so the
    // event is still recorded. Failures without an error are treated alike.
    void onLoginSuccess(const std::shared_ptr<User>& user) override {
        add("success:" + (user && user->uid() ? *user->uid() : std::string()));
    }
    void onLoginFailed(const std::optional<PalveroException>& error) override {
        add("failed:" + (error ? error->errorCode() : std::string()));
    }
    void onLogoutSuccess() override { add("logout"); }
};

class RecordingConnectionDelegate : public PalveroConnectionDelegate {
  public:
    void onfeatureThrottled() override { ++throttled; }
    // Atomic, so a test may read the count while another thread reports a throttled feature.
    std::atomic<int> throttled{0};
};

/// A success callback of any operation that must not succeed.
inline constexpr auto never = [](const auto&) { ADD_FAILURE() << "onSuccess"; };

/// One row of an argument-check table: an operation handed the error callback, and the error code it
/// must answer.
using Refusal = std::pair<std::function<void(const Palvero::ErrorCallback&)>, std::string>;

/// Runs each row: it answers its error once, before the call returns. A row of "ERROR_ARRAY_IS_EMPTY"
/// also has `emptyArrayText` as its description.
inline void expectRefusals(const std::vector<Refusal>& table, const std::string& emptyArrayText) {
    // The assertion on the size ends this helper but not the test that called it, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::vector<PalveroException> errors;
        // `errors` lives for one row and is captured by reference, so an operation must not keep
        // the callback and answer later. The size check catches both a missing answer and a second
        // one.
        table[i].first([&](const PalveroException& e) { errors.push_back(e); });
        ASSERT_EQ(errors.size(), 1u) << "row " << i;
        EXPECT_EQ(errors[0].errorCode(), table[i].second) << "row " << i;
        // The description is compared for this code alone, because its text depends on which array
        // the operation takes.
        if (table[i].second == "ERROR_ARRAY_IS_EMPTY") {
            EXPECT_EQ(errors[0].errorDescription(), emptyArrayText);
        }
    }
}

// A keyring that stops answering: each operation waits at the gate until it opens, and then fails
// while `failing` is set.
class HangingSecureStore final : public platform::SecureStore {
  public:
    // `failing` does not touch reads: once through the gate, a read answers from `items`. Only set
    // and remove report failure.
    platform::SecureRead get(std::string_view key) override {
        pass();
        return items.get(key);
    }
    bool set(std::string_view key, std::string_view value) override {
        pass();
        // The flag is read after the wait, so a test can set it while the operation hangs and the
        // operation then fails. A failed write leaves `items` unchanged.
        return !failing && items.set(key, value);
    }
    bool remove(std::string_view key) override {
        pass();
        return !failing && items.remove(key);
    }
    std::string_view backendName() const noexcept override { return "hanging"; }

    void setOpen(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        // Notifies after the lock is released, so a woken thread does not run straight into a
        // mutex still held here. All waiters are woken, since one open gate lets every one of them
        // through.
        changed_.notify_all();
    }

    // Public so that a test can prepare or inspect the stored values directly, without waiting at
    // the gate.
    platform::InMemorySecureStore items;
    std::atomic<bool> failing{false};

  private:
    void pass() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a gate that opened before the wait began;
        // with the gate open the call returns at once.
        changed_.wait(lock, [this] { return open_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
};

// SetUp swaps the process-wide services for fakes and keeps a pointer to several of them, so a
// test can drive the same objects the library uses. A derived fixture must call this SetUp first
// and this TearDown last.
class FacadeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, the counter keeps the tests of one
        // process apart. The removal below clears a folder left by an earlier process that had the
        // same id.
        static std::atomic<int> counter{0};
        folder = std::filesystem::temp_directory_path() /
                 ("palvero-facade-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The in-memory stores go in before the resets and the start-up work, so later steps do
        // not reach the user's own settings or keyring.
        platform::useInMemoryKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        detail::resetConfigState();
        detail::resetFacadeState();
        // Needs `folder` to be set, as it becomes the host's documents folder.
        installHost();
        detail::DBManager::shared().close();
        // The sink holds `this`, so TearDown must take it out before the fixture is destroyed. The
        // lock is there because lines can come from several threads.
        detail::setDebugSink([this](std::string_view line) {
            std::lock_guard lock(logMutex);
            debugLines.emplace_back(line);
        });
        // Created before the clock and the HTTP fake, which both take it. Sharing one loop lets a
        // test control time and replies together.
        loop = std::make_shared<platform::ManualEventLoop>();
        platform::setEventLoop(loop);
        platform::setClock(std::make_shared<platform::LoopClock>(loop));
        http = std::make_shared<platform::FakeHttpTransport>(loop);
        platform::setHttpTransport(http);
        platform::setReachability(std::make_shared<platform::SettableReachability>(true));
        sockets = std::make_shared<platform::FakeWebSocketFactory>();
        platform::setWebSocketFactory(sockets);
        detail::realtimeState().reset();
        detail::PalveroSocketController::resetShared();
        loginDelegate = std::make_shared<RecordingLoginDelegate>();
        connectionDelegate = std::make_shared<RecordingConnectionDelegate>();
        // Registered after the resets, so the recorders start empty and hear nothing of the
        // clean-up above.
        Palvero::setLogindelegate(loginDelegate);
        Palvero::setConnectiondelegate(connectionDelegate);
    }

    void TearDown() override {
        // The socket controller and the realtime state go first, while the fake sockets, transport
        // and loop are still installed.
        detail::PalveroSocketController::resetShared();
        detail::realtimeState().reset();
        detail::resetFacadeState();
        platform::setWebSocketFactory(nullptr);
        platform::setReachability(nullptr);
        platform::setHttpTransport(nullptr);
        platform::setClock(nullptr);
        platform::setEventLoop(nullptr);
        detail::setDebugSink({});
        detail::DBManager::shared().close();
        HostApp::install(HostApp());
        detail::resetConfigState();
        platform::setSecureStore(nullptr);
        platform::setKeyValueSuiteOpener(nullptr);
        std::error_code ec;
        // The error_code overload reports a failed removal through `ec` instead of throwing, so
        // leftover files do not fail the test.
        std::filesystem::remove_all(folder, ec);
    }

    void installHost() {
        HostApp::install(HostApp()
                             .setInfoValue("Palverix", build::kDebugCode)
                             .setBundleId("chat.palvero.tests")
                             .setDocumentsFolder(folder));
    }

    static detail::SDKUserDefaults defaults() { return detail::SDKUserDefaults(); }
    static std::shared_ptr<detail::PalveroSocketController> controller() {
        return detail::PalveroSocketController::shared();
    }

    /// Runs the start-up with app settings for `region`; answers the error code, or "" for success.
    static std::string startUp(const std::string& appId = "app1", const std::string& region = "eu") {
        // Stays "none" when neither callback has run by the time the constructor returns. An
        // answer of "" therefore also shows that success came without running the loop.
        std::string outcome = "none";
        Palvero(
            appId, AppSettings::AppSettingsBuilder().setRegion(region).build(), [&](bool) { outcome = ""; },
            [&](const PalveroException& e) { outcome = e.errorCode(); });
        return outcome;
    }

    /// A settings document as the service sends it: chat host and port, and `extra` members.
    static Json settingsDocument(const Json& extra = Json::object()) {
        Json doc = {{"CHAT_HOST", "chat.palvero.test"},
                    {"CHAT_WS_PORT", "443"},
                    {"CHAT_WSS_PORT", "443"},
                    {"MODE", "DEFAULT"},
                    {"APP_VERSION", build::kLibraryMajorVersion},
                    {"settingsHash", "hash-1"}};
        // Top-level members of `extra` replace those with the same key: {"MODE": "X"} gives MODE
        // "X" and keeps the other five.
        doc.update(extra);
        return doc;
    }

    /// A user object of a login reply.
    static Json userObject(const std::string& uid = "u1") {
        // The jwt is "jwt-u1" for "u1", while storeLogin stores "token-u1" as the token, so a test
        // can see which of the two was used.
        return {{"uid", uid}, {"name", "Ann"}, {"status", "online"}, {"jwt", "jwt-" + uid}};
    }

    /// The stored state of a completed login of `uid`: keys, documents, settings applied, cache row.
    static void storeLogin(const std::string& uid = "u1", const Json& settings = settingsDocument(),
                           bool withRow = true);

    // Matches any part of a line, so a test need not repeat the whole text.
    bool logged(const std::string& part) const {
        std::lock_guard lock(logMutex);
        for (const auto& l : debugLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path folder;
    // Guards `debugLines`. Mutable so that the const `logged` can lock it.
    mutable std::mutex logMutex;
    std::vector<std::string> debugLines;
    // Queued work waits here until the test runs the loop, so a test can check the state between a
    // call and its reply.
    std::shared_ptr<platform::ManualEventLoop> loop;
    std::shared_ptr<platform::FakeHttpTransport> http;
    std::shared_ptr<platform::FakeWebSocketFactory> sockets;
    std::shared_ptr<RecordingLoginDelegate> loginDelegate;
    std::shared_ptr<RecordingConnectionDelegate> connectionDelegate;
};

inline void FacadeTest::storeLogin(const std::string& uid, const Json& settings, bool withRow) {
    auto d = defaults();
    d.setString(detail::SDKUserDefaults::KEY_UID, uid);
    d.setString(detail::SDKUserDefaults::KEY_TOKEN, "token-" + uid);
    d.setObject(detail::SDKUserDefaults::user_object, userObject(uid));
    d.setObject(detail::SDKUserDefaults::settings_object, settings);
    auto parsed = detail::Settings::parse(settings);
    // An assertion leaves this helper, not the test. The keys above are already written by then,
    // so a bad settings document leaves a login without tables or rows.
    ASSERT_TRUE(parsed.value);
    // The tables have to exist before the settings and the user row are saved.
    detail::DBHelper::createTables();
    detail::SettingsRepo().saveSettings(parsed.value);
    // Without the row, the keys and documents tell of a login that the cache does not know, for
    // tests of that state.
    if (withRow) {
        auto user = detail::readLoggedInUser(userObject(uid));
        ASSERT_TRUE(user.value);
        detail::CurrentUserRepo().insertCurrentUser(*user.value);
    }
}

}  // namespace palvero::testing
