// The filters and paging values of the list operations, one record per list, as the paged requests
// hand them to the REST client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/EnumTexts.hpp"
#include "palvero/Enumerations.hpp"

namespace palvero::detail {

/// One page of users.
struct UsersQuery {
    std::int64_t limit = 0;
    double cursor = 0;
    std::int64_t page = 0;
    std::optional<PalveroTypes::UserStatus> status;
    std::optional<std::string> searchKey;
    bool hideBlockedUsers = false;
    std::optional<std::string> role;
    /// Replaces `role` when not empty.
    std::optional<std::vector<std::string>> roles;
    bool friendsOnly = false;
    std::optional<std::vector<std::string>> tags;
    bool withTags = false;
    std::optional<std::vector<std::string>> uids;
};

/// One page of groups.
struct GroupsQuery {
    std::int64_t limit = 0;
    std::int64_t cursor = 0;
    std::int64_t page = 0;
    std::optional<std::string> searchKey;
    bool joinedOnly = false;
    bool withTags = false;
    std::optional<std::vector<std::string>> tags;
};

/// One page of the members of a group.
struct GroupMembersQuery {
    std::int64_t limit = 0;
    std::int64_t cursor = 0;
    std::int64_t page = 0;
    std::optional<std::string> searchKey;
    std::optional<std::vector<std::string>> scopes;
};

/// One page of the banned members of a group.
struct BannedGroupMembersQuery {
    std::int64_t limit = 0;
    double cursor = 0;
    std::int64_t page = 0;
    std::optional<std::string> searchKey;
};

/// One page of conversations.
struct ConversationsQuery {
    PalveroTypes::ConversationType conversationType = PalveroTypes::ConversationType::none;
    std::int64_t limit = 0;
    bool withUserAndGroupTags = false;
    std::int64_t page = 0;
};

/// One page of blocked users.
struct BlockedUsersQuery {
    std::int64_t limit = 0;
    std::int64_t page = 0;
    std::optional<PalveroTypes::Blocked> direction;
};

/// One page of messages. Each list operation reads the fields its own list takes and ignores the rest.
struct MessagesQuery {
    std::int64_t limit = 0;
    /// Start point: a sent time in seconds; sent only when 1 or more.
    std::optional<std::int64_t> sentAt;
    /// Start point: a message id; sent only when 1 or more.
    std::optional<std::int64_t> messageId;
    affix direction = affix::prepend;
    bool unread = false;
    bool undelivered = false;
    bool hideMessagesFromBlockedUsers = false;
    bool hideDeleted = false;
    std::optional<std::int64_t> updatedAfter;
    bool updatesOnly = false;
    std::optional<std::string> category;
    std::optional<std::string> type;
    /// Replace `category` / `type` when not empty.
    std::optional<std::vector<std::string>> categories;
    std::optional<std::vector<std::string>> types;
    bool hideReplies = false;
    std::optional<std::string> searchKey;
    /// The request comes from the polling fallback (the all-conversations list only).
    bool polling = false;
};

}  // namespace palvero::detail
