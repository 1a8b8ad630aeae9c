// The value-or-error pair: only a held value is ok, and the empty pair is told apart from both.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "palvero/Result.hpp"

namespace {

using palvero::PalveroException;
using palvero::Result;

TEST(Result, OnlyAHeldValueIsOk) {
    const auto value = Result<std::shared_ptr<int>>::success(std::make_shared<int>(3));
    EXPECT_TRUE(value.ok());
    EXPECT_FALSE(value.failed());
    EXPECT_FALSE(value.empty());

    const auto failure = Result<std::shared_ptr<int>>::failure("ERROR_JSON_EXCEPTION", "bad");
    EXPECT_FALSE(failure.ok());
    EXPECT_TRUE(failure.failed());
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(failure.error->errorCode(), "ERROR_JSON_EXCEPTION");

    const Result<std::shared_ptr<int>> neither;
    EXPECT_FALSE(neither.ok());
    EXPECT_FALSE(neither.failed());
    EXPECT_TRUE(neither.empty());

    // A success with a null pointer holds nothing either.
    EXPECT_TRUE(Result<std::shared_ptr<int>>::success(nullptr).empty());
}

TEST(Result, OptionalValuesFollowTheSameRule) {
    EXPECT_TRUE(Result<std::optional<std::string>>::success(std::string()).ok());
    EXPECT_TRUE(Result<std::optional<std::string>>::success(std::nullopt).empty());
    EXPECT_TRUE(Result<std::optional<std::string>>::failure(PalveroException("E", "d")).failed());
}

}  // namespace
