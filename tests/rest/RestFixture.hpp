// A fresh REST client for each test: hosts, stored login, reachability, and a capture of the debug
// output. Integration tests add the real event loop and the libcurl transport to the test service.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "model/DebugLog.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/Reachability.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "platform/TestDoubles.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/StoredLogin.hpp"

namespace palvero::detail {

// Puts the library's process-wide state into a known condition before each test and clears it
// afterwards. SetUp stores the hosts and resource id, swaps the key-value and secure stores for
// in-memory ones, writes a stored login, and installs a reachability switch and a debug sink. It
// has to run before a derived fixture's own steps, and TearDown after them, because those steps
// build on this state.
inline const std::string kApiHost = "abc.api-eu.palvero.chat";
inline const std::string kApiClientHost = "abc.apiclient-eu.palvero.chat";

class RestFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        facadeState().reset();
        facadeState().update([](FacadeValues& v) {
            v.apiHost = kApiHost;
            v.apiClientHost = kApiClientHost;
            v.metricsHost = "https://metrics-eu.palvero.chat/v1";
            v.resourceId = "res-1";
        });
        setExtensionHost("");
        setExtensionPath("");
        platform::useInMemoryKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        // Has to follow the switch to in-memory suites, otherwise the login would go into whatever
        // store was in use before.
        setStored({"u1", "abc", "secret-token", std::nullopt});
        reachable = std::make_shared<platform::SettableReachability>(true);
        platform::setReachability(reachable);
        // The sink captures this fixture, so TearDown clears it before the object is destroyed.
        // The lock lets text arrive from another thread while a test reads output().
        setDebugSink([this](std::string_view text) {
            std::lock_guard lock(mutex);
            debugOutput.append(text);
        });
    }

    void TearDown() override {
        setDebugSink({});
        HostApp::install(HostApp());
        platform::setReachability(nullptr);
        platform::setSecureStore(nullptr);
        platform::setKeyValueSuiteOpener(nullptr);
        platform::resetKeyValueSuites();
        facadeState().reset();
    }

    // Writes the values (none removes the key) into the stored login state.
    static void setStored(const StoredLogin& values) {
        SDKUserDefaults defaults;
        // A failed write ends this helper at once, but a test that calls it goes on, since
        // ASSERT_TRUE only returns from the current function.
        ASSERT_TRUE(defaults.setString(SDKUserDefaults::KEY_UID, values.uid));
        ASSERT_TRUE(defaults.setString(SDKUserDefaults::KEY_APPID, values.appId));
        ASSERT_TRUE(defaults.setString(SDKUserDefaults::KEY_TOKEN, values.authToken));
        ASSERT_TRUE(defaults.setString(SDKUserDefaults::chat_host, values.chatHost));
    }

    static void enableDebugPrinting(bool on) {
        HostApp app;
        // A new HostApp is installed either way, so passing false drops the value that an earlier
        // true had set.
        if (on) app.setInfoValue("Palverix", std::string(build::kDebugCode));
        HostApp::install(app);
    }

    std::string output() {
        std::lock_guard lock(mutex);
        return debugOutput;
    }

    std::mutex mutex;
    std::string debugOutput;
    std::shared_ptr<platform::SettableReachability> reachable;
};

}  // namespace palvero::detail
