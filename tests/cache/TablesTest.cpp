// The names of the cache's tables and columns: stored databases have them.
#include <gtest/gtest.h>

#include "cache/Tables.hpp"

namespace palvero::detail {
namespace {

TEST(CacheTables, KeepTheStoredNames) {
    EXPECT_EQ(UserTable::TABLE_USERS, "Users");
    EXPECT_EQ(UserTable::COLUMN_STATUS_MESSAGE, "statusMessage");
    EXPECT_EQ(UserTable::COLUMN_LAST_ACTIVE_AT, "lastActiveAt");
    EXPECT_EQ(GroupTable::COLUMN_IDENTITY, "groupIdentity");
    EXPECT_EQ(GroupTable::COLUMN_GROUP_TYPE, "type");
    EXPECT_EQ(CurrentUserTable::TABLE_CURRENT_USER, "CurrentUser");
    EXPECT_EQ(CurrentUserTable::COLUMN_JID, "jid");
    EXPECT_EQ(CurrentUserTable::COLUMN_AUTH_TOKEN, "authToken");
}

}  // namespace
}  // namespace palvero::detail
