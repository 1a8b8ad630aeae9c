// A fresh realtime layer per test: manual event loop, scripted WebSocket factory, in-memory stores,
// start values everywhere and the debug lines collected.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/ConfigState.hpp"
#include "config/SDKUserDefaults.hpp"
#include "facade/Runtime.hpp"
#include "model/DebugLog.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/ManualEventLoop.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "platform/TestDoubles.hpp"
#include "platform/WebSocketFake.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/PalveroSocketOutgoingDataController.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::testing {

// Puts the realtime layer on virtual time and scripted sockets, so a test decides when anything
// happens. SetUp swaps the process-wide platform hooks for fakes, then resets the realtime state
// and the shared controller; TearDown takes the fakes out again. A test connects through the
// controller, lets the fake client emit events and runs the loop, after which the effects show in
// state(). Debug lines are collected under logMutex, because a derived fixture may run a real loop
// on another thread.
class RealtimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::useInMemoryKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        detail::resetConfigState();
        HostApp::install(HostApp().setInfoValue("Palverix", build::kDebugCode));
        detail::setDebugSink([this](std::string_view line) {
            std::lock_guard lock(logMutex);
            debugLines.emplace_back(line);
            logChanged.notify_all();
        });
        loop = std::make_shared<platform::ManualEventLoop>();
        platform::setEventLoop(loop);
        // The clock reads the manual loop, so the loop has to exist first; time moves when a test
        // advances the loop.
        platform::setClock(std::make_shared<platform::LoopClock>(loop));
        factory = std::make_shared<platform::FakeWebSocketFactory>();
        platform::setWebSocketFactory(factory);
        detail::realtimeState().reset();
        detail::PalveroSocketController::resetShared();
        detail::Runtime::Testing::setIncomingText(
            [this](const std::string& t, const detail::SessionTicket&) { incoming.push_back(t); });
        // Counts ticks in place of the policy's own handler; ReconnectTest passes nullptr to bring
        // that handler back.
        detail::Runtime::Testing::setReconnectTick([this] { ++reconnectTicks; });
    }
    // The hooks and the debug sink capture this, so they must be cleared before the fixture is
    // destroyed. The sink goes after the controller and the loop, so a line printed while those
    // are dropped still has a live receiver.
    void TearDown() override {
        detail::Runtime::Testing::setIncomingText(nullptr);
        detail::Runtime::Testing::setReconnectTick(nullptr);
        detail::Runtime::Testing::setLoggedInUser(nullptr);
        detail::PalveroSocketController::resetShared();
        detail::realtimeState().reset();
        platform::setWebSocketFactory(nullptr);
        platform::setClock(nullptr);
        platform::setEventLoop(nullptr);
        detail::setDebugSink({});
        HostApp::install(HostApp());
        detail::resetConfigState();
        platform::setSecureStore(nullptr);
        platform::setKeyValueSuiteOpener(nullptr);
    }

    static detail::SDKUserDefaults defaults() { return detail::SDKUserDefaults(); }
    static std::shared_ptr<detail::PalveroSocketController> controller() {
        return detail::PalveroSocketController::shared();
    }
    static detail::RealtimeValues state() { return detail::realtimeState().snapshot(); }
    /// Stores a chat host and port.
    static void storeChatHost(const std::string& host = "chat.palvero.chat",
                              const std::string& port = "443") {
        defaults().setString(detail::SDKUserDefaults::chat_host, host);
        defaults().setString(detail::SDKUserDefaults::chat_wss_port, port);
    }
    static void setRegistered(bool registered) {
        defaults().setBool(detail::SDKUserDefaults::isRegisteredForXmpp, registered);
    }
    /// Connects and lets the fake report the connected event.
    std::shared_ptr<platform::FakeWebSocketClient> connectAndOpen() {
        controller()->connect();
        // connect() has just made this client, so it is the factory's last one.
        auto client = factory->last();
        client->emitConnected({{"Upgrade", "websocket"}});
        loop->runPending();
        return client;
    }
    bool logged(const std::string& line) const {
        std::lock_guard lock(logMutex);
        // Compares whole lines: collected lines end in a newline, so "Starting message polling"
        // matches only a line with exactly that text.
        for (const auto& l : debugLines)
            if (l == line + "\n") return true;
        return false;
    }
    bool anyLogContains(const std::string& part) const {
        std::lock_guard lock(logMutex);
        return containsLocked(part);
    }
    /// Waits, at most `limit`, for a debug line containing `part` (lines may come from the loop's thread).
    bool waitForLog(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(logMutex);
        // The predicate is checked before waiting, so a line already collected answers at once; a
        // timeout answers false. It runs with logMutex held, hence containsLocked: anyLogContains
        // would lock the same non-recursive mutex twice.
        return logChanged.wait_for(lock, limit, [&] { return containsLocked(part); });
    }

    mutable std::mutex logMutex;
    std::condition_variable logChanged;
    std::shared_ptr<platform::ManualEventLoop> loop;
    std::shared_ptr<platform::FakeWebSocketFactory> factory;
    std::vector<std::string> debugLines;
    // Filled without a lock, so it suits only callbacks on the test's own thread;
    // SocketOverTlsTest installs a locking hook instead.
    std::vector<std::string> incoming;
    int reconnectTicks = 0;

  private:
    bool containsLocked(const std::string& part) const {
        for (const auto& l : debugLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace palvero::testing
