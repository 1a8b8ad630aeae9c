// The logged-in user's entity: its constructors keep the user values and it is a User.
#include <gtest/gtest.h>

#include "palvero/Palvero.hpp"
#include "palvero/model/CurrentUser.hpp"

namespace palvero {
namespace {

TEST(CurrentUserConstruction, StartsEmptyAndKeepsTheUserValues) {
    CurrentUser empty;
    EXPECT_FALSE(empty.uid());
    EXPECT_FALSE(empty.authToken());
    CurrentUser named("u", "n");
    EXPECT_EQ(named.uid(), "u");
    EXPECT_EQ(named.name(), "n");
    CurrentUser full("u", "n", "a", "l", "r", {{"k", "v"}}, Palvero::UserStatus::available, "m", 1.5, {"t"});
    EXPECT_EQ(full.lastActiveAt(), 2);
    EXPECT_EQ(full.metadata(), (Json{{"k", "v"}}));
    EXPECT_EQ(full.status(), Palvero::UserStatus::available);
    std::shared_ptr<User> asUser = std::make_shared<CurrentUser>("u", "n");
    EXPECT_TRUE(std::dynamic_pointer_cast<CurrentUser>(asUser));
}

}  // namespace
}  // namespace palvero
