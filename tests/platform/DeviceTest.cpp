// The vendor identifier is made once and survives a restart; a damaged stored value is replaced.
#include "platform/Device.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>

#include "platform/KeyValueStore.hpp"
#include "platform/LibraryDataFolder.hpp"

namespace palvero::platform {
namespace {

// Gives each test its own data folder, named after the process and the test, so stored identifiers
// do not leak between tests or parallel runs.
class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvero-device-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind.
        std::filesystem::remove_all(folder_);
        setLibraryDataFolder(folder_);
        setKeyValueSuiteOpener(nullptr);
        resetKeyValueSuites();
    }
    void TearDown() override {
        // The cached suites are dropped while the folder still applies; only then is the folder
        // setting removed and the directory deleted.
        resetKeyValueSuites();
        setLibraryDataFolder(std::nullopt);
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_F(DeviceTest, VendorIdentifierIsAnUpperCaseUuidKeptAcrossRestarts) {
    const std::string first = SystemDevice().vendorIdentifier();
    EXPECT_TRUE(isUuidText(first)) << first;
    EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos) << first;

    resetKeyValueSuites();  // as after a restart: the suite is read from its file again
    SystemDevice again;
    EXPECT_EQ(again.vendorIdentifier(), first);
    // A second call on the same object must agree as well, not just a new object.
    EXPECT_EQ(again.vendorIdentifier(), first);
}

TEST_F(DeviceTest, DamagedStoredIdentifierIsReplacedOnce) {
    auto suite = openKeyValueSuite(SystemDevice::kSuiteName);
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->setValue(SystemDevice::kVendorIdentifierKey, "not-a-uuid"));
    const std::string made = SystemDevice().vendorIdentifier();
    EXPECT_TRUE(isUuidText(made));
    // The suite opened above sees the replacement, so the new identifier was stored and not just
    // returned.
    EXPECT_EQ(suite->stringValue(SystemDevice::kVendorIdentifierKey), made);
    EXPECT_EQ(SystemDevice().vendorIdentifier(), made);
}

TEST(Device, OsVersionIsTheKernelRelease) {
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(SystemDevice().osVersion(), name.release);
    // The refused texts include one with eleven characters in the last group, one with an X in
    // place of the first hyphen and one starting with G, which is no hexadecimal digit.
    for (const char* text :
         {"", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8XC36C-495A-93FC-0C247A3E6E5F",
          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_FALSE(isUuidText(text)) << text;
    }
    // Lower case passes the check, although newly made identifiers are upper case.
    EXPECT_TRUE(isUuidText("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
}

}  // namespace
}  // namespace palvero::platform
