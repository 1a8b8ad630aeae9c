// A login kept by one secure-store backend is found, and moved, when a later start chooses the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "palvero/config/HostApp.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStore.hpp"
#include "platform/SecureStoreFallback.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "platform/SecureStoreLibsecret.hpp"
#include "platform/SecureStoreMemory.hpp"

namespace palvero::platform {
namespace {

namespace fs = std::filesystem;

class SecureStoreFallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "palvero-fallback.XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        setSecureStore(nullptr);
        setLibraryDataFolder(std::nullopt);
        HostApp::install(HostApp());
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
};

TEST_F(SecureStoreFallbackTest, WhatTheOtherBackendKeptIsFoundAndMovedEitherWay) {
    for (const bool filesChosen : {false, true}) {
        SCOPED_TRACE(filesChosen ? "files chosen" : "files behind");
        fs::remove_all(folder / "secure");
        std::shared_ptr<SecureStore> files = std::make_shared<FileSecureStore>(folder / "secure");
        std::shared_ptr<SecureStore> memory = std::make_shared<InMemorySecureStore>();
        auto chosen = filesChosen ? files : memory;
        auto other = filesChosen ? memory : files;
        ASSERT_TRUE(other->set("Palvero_AUTH_TOKEN", "token-u1"));
        FallbackSecureStore store(chosen, other);

        EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").value, "token-u1");
        EXPECT_EQ(chosen->get("Palvero_AUTH_TOKEN").value, "token-u1");
        EXPECT_TRUE(other->get("Palvero_AUTH_TOKEN").absent());
        EXPECT_TRUE(store.get("Palvero_JWT").absent());
    }
}

TEST_F(SecureStoreFallbackTest, AValueRemovedOrReplacedDoesNotComeBackFromTheOtherBackend) {
    auto chosen = std::make_shared<InMemorySecureStore>();
    auto other = std::make_shared<FileSecureStore>(folder / "secure");
    ASSERT_TRUE(other->set("Palvero_JWT", "old-jwt"));
    ASSERT_TRUE(other->set("user_Object", "{}"));
    FallbackSecureStore store(chosen, other);
    ASSERT_TRUE(store.remove("Palvero_JWT"));  // a logout before the old item was ever read
    EXPECT_TRUE(store.get("Palvero_JWT").absent());
    ASSERT_TRUE(store.set("user_Object", R"({"uid":"u2"})"));
    ASSERT_TRUE(store.remove("user_Object"));
    EXPECT_TRUE(store.get("user_Object").absent());
}

TEST_F(SecureStoreFallbackTest, AMoveThatCannotBeWrittenLeavesTheItemWhereItWas) {
    auto chosen = std::make_shared<InMemorySecureStore>();
    auto other = std::make_shared<FileSecureStore>(folder / "secure");
    ASSERT_TRUE(other->set("Palvero_AUTH_TOKEN", "token-u1"));
    // A chosen backend that answers "absent" but takes no writes.
    class ReadOnly final : public SecureStore {
      public:
        SecureRead get(std::string_view) override { return {}; }
        bool set(std::string_view, std::string_view) override { return false; }
        bool remove(std::string_view) override { return true; }
        std::string_view backendName() const noexcept override { return "read-only"; }
    };
    FallbackSecureStore store(std::make_shared<ReadOnly>(), other);
    EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").value, "token-u1");
    EXPECT_EQ(other->get("Palvero_AUTH_TOKEN").value, "token-u1");
}

TEST_F(SecureStoreFallbackTest, AnOtherBackendThatCannotAnswerIsNotAskedAgain) {
    class Unreachable final : public SecureStore {
      public:
        SecureRead get(std::string_view) override {
            ++asked;
            return {SecureRead::Status::failed, {}};
        }
        bool set(std::string_view, std::string_view) override {
            ++asked;
            return false;
        }
        bool remove(std::string_view) override {
            ++asked;
            return false;
        }
        std::string_view backendName() const noexcept override { return "unreachable"; }
        int asked = 0;
    };
    auto other = std::make_shared<Unreachable>();
    FallbackSecureStore store(std::make_shared<InMemorySecureStore>(), other);
    EXPECT_TRUE(store.get("Palvero_AUTH_TOKEN").absent());
    EXPECT_TRUE(store.get("Palvero_JWT").absent());
    EXPECT_TRUE(store.set("Palvero_JWT", "jwt"));
    EXPECT_TRUE(store.remove("Palvero_JWT"));
    EXPECT_EQ(other->asked, 1);
}

TEST_F(SecureStoreFallbackTest, TheStoreOfAStartFindsTheLoginTheFileBackendKept) {
    std::random_device rd;
    const std::string application = "palvero-fallback-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    HostApp::install(HostApp().setBundleId(application));
    setLibraryDataFolder(folder);
    ASSERT_TRUE(FileSecureStore(folder / "secure").set("Palvero_AUTH_TOKEN", "token-u1"));
    setSecureStore(nullptr);  // chosen afresh, as at a start

    auto store = secureStore();
    EXPECT_EQ(store->get("Palvero_AUTH_TOKEN").value, "token-u1");
    if (store->backendName() == "libsecret") {
        // Under scripts/with-keyring: moved into the Secret Service.
        EXPECT_TRUE(FileSecureStore(folder / "secure").get("Palvero_AUTH_TOKEN").absent());
        EXPECT_EQ(LibsecretSecureStore(application).get("Palvero_AUTH_TOKEN").value, "token-u1");
    }
    EXPECT_TRUE(store->remove("Palvero_AUTH_TOKEN"));
}

}  // namespace
}  // namespace palvero::platform
