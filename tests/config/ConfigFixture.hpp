// A fresh configuration layer per test: in-memory suites and secure store, start values everywhere,
// and the debug lines collected instead of printed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ConfigState.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "model/DebugLog.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/SecureStoreMemory.hpp"

namespace palvero::testing {

// Tests derive from this fixture to work on the global configuration state without touching files.
// SetUp swaps in the memory stores before it resets the state, and TearDown takes everything out
// again so that nothing leaks into the next test. A derived fixture that overrides either method
// has to call the one here.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::useInMemoryKeyValueSuites();
        secure = std::make_shared<platform::InMemorySecureStore>();
        platform::setSecureStore(secure);
        detail::resetConfigState();
        HostApp::install(HostApp());
        detail::setDebugSink([this](std::string_view line) { debugLines.emplace_back(line); });
    }
    void TearDown() override {
        // The sink captures this fixture, so it has to go before the fixture is destroyed.
        detail::setDebugSink({});
        HostApp::install(HostApp());
        detail::resetConfigState();
        platform::setSecureStore(nullptr);
        platform::setKeyValueSuiteOpener(nullptr);
    }

    // Tests that expect debug lines call this first; after SetUp the gate is closed.
    static void enableDebugLog() { HostApp::install(HostApp().setInfoValue("Palverix", build::kDebugCode)); }
    // A copy of the state: call it again after a change.
    static detail::FacadeValues values() { return detail::facadeState().snapshot(); }
    static std::shared_ptr<platform::KeyValueStore> suite() {
        return platform::openKeyValueSuite(detail::SDKUserDefaults::kSuiteName);
    }

    std::shared_ptr<platform::InMemorySecureStore> secure;
    std::vector<std::string> debugLines;
};

}  // namespace palvero::testing
