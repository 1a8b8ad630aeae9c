// Which message list one page of a MessagesRequest is read from, and the values passed to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/EnumTexts.hpp"
#include "rest/ApiConnection.hpp"
#include "rest/ListQueries.hpp"

namespace palvero::detail {

/// The place and filters of a messages request, as built.
struct MessagesFilters {
    std::optional<std::string> uid;
    std::optional<std::string> guid;
    /// Parent message of a thread; 0: no thread.
    std::int64_t parentId = 0;
    std::optional<bool> unread;
    /// No setter exists for it; it is passed on unset.
    std::optional<bool> undelivered;
    std::optional<bool> hideMessagesFromBlockedUsers;
    std::optional<std::string> searchKey;
    std::optional<bool> hideDeletedMessages;
    std::optional<std::int64_t> updatedAt;
    std::optional<bool> updatesOnly;
    std::optional<std::string> category;
    std::optional<std::string> type;
    std::optional<bool> hideReplies;
    std::optional<std::vector<std::string>> categories;
    std::optional<std::vector<std::string>> types;
};

/// The five message lists.
enum class MessageListOperation { thread, groupMessagesByUid, userMessages, groupMessages, allMessages };

/// One page request: the list, the ids of its path (trimmed) and the query values it takes.
struct MessagesPageCall {
    MessageListOperation operation = MessageListOperation::allMessages;
    std::int64_t parentId = 0;
    std::string uid;
    std::string guid;
    MessagesQuery query;
};

/// The page request for `filters` at the start points `timeStamp` / `messageID` (0: none) in
/// `direction`. A parent id of 1 or more reads the thread, whatever else is set; then a user and a
/// group id together read that user's messages in the group; then either alone its conversation;
/// with neither, all conversations (which take no search text).
MessagesPageCall chooseMessagesPage(const MessagesFilters& filters, std::int64_t limit,
                                    std::int64_t timeStamp, std::int64_t messageID, affix direction);

/// Sends `call` through its list operation.
void sendMessagesPage(const MessagesPageCall& call, RestCompletion completion);

}  // namespace palvero::detail
