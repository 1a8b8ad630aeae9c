// A fresh documents folder per test, the cache manager reset, and the debug output captured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cache/DBManager.hpp"
#include "model/DebugLog.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/config/HostApp.hpp"

namespace palvero::detail::testing {

class CacheFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvero-cache-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(folder_);
        installHost(/*debug=*/true);
        DBManager::shared().close();
        setDebugSink([this](std::string_view text) {
            std::lock_guard lock(linesMutex_);
            output_.append(text);
        });
    }

    void TearDown() override {
        setDebugSink({});
        DBManager::shared().close();
        HostApp::install(HostApp());
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    /// Installs a host app whose documents folder is this test's folder (or none), debug printing
    /// on or off.
    void installHost(bool debug, bool withFolder = true) {
        HostApp app;
        app.setDocumentsFolder(withFolder ? folder_ : std::filesystem::path());
        if (debug) app.setInfoValue("Palverix", build::kDebugCode);
        HostApp::install(std::move(app));
    }

    std::string output() {
        std::lock_guard lock(linesMutex_);
        return output_;
    }
    void clearOutput() {
        std::lock_guard lock(linesMutex_);
        output_.clear();
    }
    std::filesystem::path dbPath() const { return folder_ / "PalveroSDK.db"; }

    std::filesystem::path folder_;

  private:
    std::mutex linesMutex_;
    std::string output_;
};

}  // namespace palvero::detail::testing
