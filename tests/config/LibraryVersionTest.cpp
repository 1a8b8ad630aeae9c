// The one library version and every form in which it shows.
#include <gtest/gtest.h>

#include <string>

#include "palvero/BuildConfig.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::testing {
namespace {

TEST(LibraryVersion, IsOneVersionInEveryForm) {
    EXPECT_EQ(std::string(build::kLibraryVersion), "3.0.2");
    EXPECT_EQ(build::kLibraryMajorVersion, 3);  // what the stored app version is compared with
    EXPECT_EQ(detail::ApiConnection::kSdkName, "ios@3.0.2");
    EXPECT_EQ(detail::ApiConnection::kDeviceLibraryVersion, "3.0.2");
}

}  // namespace
}  // namespace palvero::testing
