// The names of the cache's tables and columns for users, the logged-in user and groups. They name
// columns of stored databases: a rename needs a migration.
#pragma once

#include <string_view>

namespace palvero::detail {

/// The Users table; the CurrentUser table has the same user columns.
struct UserTable {
    static constexpr std::string_view TABLE_USERS = "Users";
    static constexpr std::string_view COLUMN_UID = "uid";
    static constexpr std::string_view COLUMN_NAME = "name";
    static constexpr std::string_view COLUMN_AVATAR = "avatar";
    static constexpr std::string_view COLUMN_LINK = "link";
    static constexpr std::string_view COLUMN_ROLE = "role";
    static constexpr std::string_view COLUMN_METADATA = "metadata";
    static constexpr std::string_view COLUMN_STATUS = "status";
    static constexpr std::string_view COLUMN_STATUS_MESSAGE = "statusMessage";
    static constexpr std::string_view COLUMN_LAST_ACTIVE_AT = "lastActiveAt";
    static constexpr std::string_view COLUMN_TAGS = "tags";
};

/// The CurrentUser table: the user columns and the logged-in user's credentials.
struct CurrentUserTable {
    static constexpr std::string_view TABLE_CURRENT_USER = "CurrentUser";
    static constexpr std::string_view COLUMN_JID = "jid";
    static constexpr std::string_view COLUMN_AUTH_TOKEN = "authToken";
};

/// The Groups table.
struct GroupTable {
    static constexpr std::string_view TABLE_GROUPS = "Groups";
    static constexpr std::string_view COLUMN_GUID = "guid";
    static constexpr std::string_view COLUMN_NAME = "name";
    static constexpr std::string_view COLUMN_GROUP_TYPE = "type";
    static constexpr std::string_view COLUMN_PASSWORD = "password";
    static constexpr std::string_view COLUMN_ICON = "icon";
    static constexpr std::string_view COLUMN_DESCRIPTION = "description";
    static constexpr std::string_view COLUMN_OWNER = "owner";
    static constexpr std::string_view COLUMN_METADATA = "metadata";
    static constexpr std::string_view COLUMN_TAGS = "tags";
    static constexpr std::string_view COLUMN_CREATED_AT = "createdAt";
    static constexpr std::string_view COLUMN_UPDATED_AT = "updatedAt";
    static constexpr std::string_view COLUMN_HAS_JOINED = "hasJoined";
    static constexpr std::string_view COLUMN_IDENTITY = "groupIdentity";
    static constexpr std::string_view COLUMN_SCOPE = "scope";
    static constexpr std::string_view COLUMN_JOINEDAT = "joinedAt";
};

}  // namespace palvero::detail
