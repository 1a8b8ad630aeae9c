// A login kept by one secure-store backend is found, and moved, when a later start chooses the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// A keyring that cannot answer (locked, no session bus, hung): every operation fails.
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

using Choice = FallbackSecureStore::Choice;

TEST_F(SecureStoreFallbackTest, WhatTheOtherBackendKeptIsFoundAndMovedEitherWay) {
    for (const bool keyringServes : {false, true}) {
        SCOPED_TRACE(keyringServes ? "keyring serves" : "files serve");
        fs::remove_all(folder / "secure");
        auto files = std::make_shared<FileSecureStore>(folder / "secure");
        auto keyring = std::make_shared<InMemorySecureStore>();
        std::shared_ptr<SecureStore> serving = keyringServes ? std::shared_ptr<SecureStore>(keyring) : files;
        std::shared_ptr<SecureStore> behind = keyringServes ? std::shared_ptr<SecureStore>(files) : keyring;
        ASSERT_TRUE(behind->set("Palvero_AUTH_TOKEN", "token-u1"));
        FallbackSecureStore store(keyring, files, Choice{.keyringServes = keyringServes});

        EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").value, "token-u1");
        EXPECT_EQ(serving->get("Palvero_AUTH_TOKEN").value, "token-u1");
        EXPECT_TRUE(behind->get("Palvero_AUTH_TOKEN").absent());
        EXPECT_TRUE(store.get("Palvero_JWT").absent());
    }
}

TEST_F(SecureStoreFallbackTest, AValueRemovedOrReplacedDoesNotComeBackFromTheOtherBackend) {
    auto keyring = std::make_shared<InMemorySecureStore>();
    auto files = std::make_shared<FileSecureStore>(folder / "secure");
    ASSERT_TRUE(files->set("Palvero_JWT", "old-jwt"));
    ASSERT_TRUE(files->set("user_Object", "{}"));
    FallbackSecureStore store(keyring, files, Choice{.keyringServes = true});
    ASSERT_TRUE(store.remove("Palvero_JWT"));  // a logout before the old item was ever read
    EXPECT_TRUE(store.get("Palvero_JWT").absent());
    ASSERT_TRUE(store.set("user_Object", R"({"uid":"u2"})"));
    EXPECT_EQ(store.get("user_Object").value, R"({"uid":"u2"})");
    ASSERT_TRUE(store.remove("user_Object"));
    EXPECT_TRUE(store.get("user_Object").absent());
}

TEST_F(SecureStoreFallbackTest, AMoveThatCannotBeWrittenLeavesTheItemWhereItWas) {
    auto files = std::make_shared<FileSecureStore>(folder / "secure");
    ASSERT_TRUE(files->set("Palvero_AUTH_TOKEN", "token-u1"));
    // A keyring that answers "absent" but takes no writes.
    class ReadOnly final : public SecureStore {
      public:
        SecureRead get(std::string_view) override { return {}; }
        bool set(std::string_view, std::string_view) override { return false; }
        bool remove(std::string_view) override { return true; }
        std::string_view backendName() const noexcept override { return "read-only"; }
    };
    FallbackSecureStore store(std::make_shared<ReadOnly>(), files, Choice{.keyringServes = true});
    EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").value, "token-u1");
    EXPECT_EQ(files->get("Palvero_AUTH_TOKEN").value, "token-u1");
}

// The files serve while the keyring cannot answer. An item the files lack is "cannot tell" when the
// keyring may hold this install's items, and its removal is not done; for an install that never put
// anything there, the files' answer stands. The keyring is asked once at most, and not at all when it
// did not answer the start's check; after that, no operation may wait on it.
TEST_F(SecureStoreFallbackTest, AKeyringThatCannotAnswerMakesAnItemTheFilesLackUnknown) {
    struct Case {
        const char* name;
        bool keyringMayHold;
        bool keyringAnswered;
        int asked;
    };
    for (const Case c :
         {Case{"keyring may hold items", true, true, 1}, Case{"keyring never used", false, true, 0},
          Case{"keyring did not answer the check", true, false, 0}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "secure");
        auto keyring = std::make_shared<Unreachable>();
        auto files = std::make_shared<FileSecureStore>(folder / "secure");
        ASSERT_TRUE(files->set("user_Object", "{}"));
        FallbackSecureStore store(keyring, files,
                                  Choice{.keyringServes = false,
                                         .keyringMayHold = c.keyringMayHold,
                                         .keyringAnswered = c.keyringAnswered});
        EXPECT_EQ(store.mayWaitOnKeyring(), c.asked > 0);
        EXPECT_EQ(store.get("user_Object").value, "{}");
        EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").failed(), c.keyringMayHold);
        EXPECT_EQ(store.get("Palvero_JWT").absent(), !c.keyringMayHold);
        EXPECT_TRUE(store.set("Palvero_JWT", "jwt"));
        EXPECT_EQ(store.get("Palvero_JWT").value, "jwt");
        EXPECT_EQ(store.remove("Palvero_JWT"), !c.keyringMayHold);
        EXPECT_TRUE(files->get("Palvero_JWT").absent());
        EXPECT_EQ(keyring->asked, c.asked);
        EXPECT_FALSE(store.mayWaitOnKeyring());
    }
}

// A login made while the keyring could not be reached went to the files; the keyring kept the token
// of the session before. Once the keyring serves again, the files' newer copy wins and moves over.
TEST_F(SecureStoreFallbackTest, TheFilesCopyOfAnItemIsNewerThanTheKeyrings) {
    auto keyring = std::make_shared<InMemorySecureStore>();
    auto files = std::make_shared<FileSecureStore>(folder / "secure");
    ASSERT_TRUE(keyring->set("Palvero_AUTH_TOKEN", "token-a"));
    {
        FallbackSecureStore locked(std::make_shared<Unreachable>(), files, Choice{.keyringServes = false});
        ASSERT_TRUE(locked.set("Palvero_AUTH_TOKEN", "token-b"));
    }
    FallbackSecureStore store(keyring, files, Choice{.keyringServes = true});
    EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").value, "token-b");
    EXPECT_EQ(keyring->get("Palvero_AUTH_TOKEN").value, "token-b");
    EXPECT_TRUE(files->get("Palvero_AUTH_TOKEN").absent());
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
        // Under scripts/with-keyring: moved into the Secret Service, which the install's record names.
        EXPECT_EQ(readText(folder / "secure" / ".keyring"), "used");
        EXPECT_TRUE(FileSecureStore(folder / "secure").get("Palvero_AUTH_TOKEN").absent());
        EXPECT_EQ(LibsecretSecureStore(application).get("Palvero_AUTH_TOKEN").value, "token-u1");
        EXPECT_TRUE(store->remove("Palvero_AUTH_TOKEN"));
    } else {
        // No Secret Service, and an install that kept items before it has no record: the keyring may
        // hold a copy, so the removal is not known to be done, though the files' copy is gone.
        EXPECT_FALSE(store->remove("Palvero_AUTH_TOKEN"));
        EXPECT_TRUE(FileSecureStore(folder / "secure").get("Palvero_AUTH_TOKEN").absent());
    }
}

}  // namespace
}  // namespace palvero::platform
