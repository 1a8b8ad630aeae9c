// Paging through message history: one conversation, a group, one user in a group, a thread, or all
// conversations of the logged-in user, older or newer than a start point.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/requests/PageCallbacks.hpp"

namespace palvero {

class BaseMessage;

/// Reads the messages of one place a page at a time. Make one with MessageRequestBuilder, then call
/// fetchPrevious (older messages) or fetchNext (newer ones) as often as needed: each page continues
/// where the last one ended, in either direction. Once a page comes back shorter than the limit the
/// request has reached the end, and every later fetch answers an empty list without asking the
/// service; build a new request to read on. Safe to use from any thread.
class PALVERO_EXPORT MessagesRequest {
  public:
    /// One page of messages, in the order the service sent them; each is of the class its kind calls
    /// for (TextMessage, MediaMessage, CustomMessage, ActionMessage, Call).
    using MessagesCallback = PageCallback<BaseMessage>;

    /// The options of a request. Every setter stores its value, replacing an earlier one, and
    /// returns the same builder; values are checked when a page is fetched.
    class PALVERO_EXPORT MessageRequestBuilder {
      public:
        /// Every option unset: all conversations, 30 messages a page, no start point.
        MessageRequestBuilder();

        /// Messages per page, 1 to 100 (30 when unset).
        MessageRequestBuilder& setLimit(std::int64_t limit);
        /// The group whose messages to read.
        MessageRequestBuilder& setGuid(const std::string& guid);
        /// The other user of a one-to-one conversation; with a group, that user's messages in it.
        MessageRequestBuilder& setUid(const std::string& uid);
        /// Starts at this sent time (seconds since 1970; 0: none).
        MessageRequestBuilder& setTimeStamp(std::int64_t timeStamp);
        /// Starts at this message id (0: none).
        MessageRequestBuilder& setMessageID(std::int64_t messageID);
        /// Only unread messages.
        MessageRequestBuilder& setUnread(bool unread);
        /// Leaves out the messages of users the logged-in user blocked.
        MessageRequestBuilder& hideMessagesFromBlockedUsers(bool hide);
        /// Only messages matching this text (not for all conversations); sent trimmed.
        MessageRequestBuilder& setSearchKeyword(const std::string& searchKeyword);
        /// Leaves out deleted messages.
        MessageRequestBuilder& hideDeletedMessages(bool hide);
        /// Messages updated after this time (seconds since 1970).
        MessageRequestBuilder& setUpdatedAfter(std::int64_t timeStamp);
        /// Only the messages updated after setUpdatedAfter's time; fetchNext needs that time set.
        MessageRequestBuilder& updatesOnly(bool onlyUpdates);
        /// One message category ("message", "action", "call", "custom").
        MessageRequestBuilder& setCategory(const std::string& category);
        /// Several message categories; build() adds setCategory's value to them.
        MessageRequestBuilder& setCategories(const std::vector<std::string>& categories);
        /// One message type ("text", "image", ...).
        MessageRequestBuilder& setType(const std::string& type);
        /// Several message types; build() adds setType's value to them.
        MessageRequestBuilder& setTypes(const std::vector<std::string>& types);
        /// Reads the replies of this parent message (0: no thread); wins over the user and group.
        MessageRequestBuilder& setParentMessageId(std::int64_t parentMessageId);
        /// Leaves out the replies of threads.
        MessageRequestBuilder& hideReplies(bool hide);

        /// A new request with these options. A single category or type set beside a list of them is
        /// moved into the list first (the builder keeps the result).
        std::shared_ptr<MessagesRequest> build();

        /// The page size, when set.
        std::optional<std::int64_t> limit() const { return limit_; }
        /// The user id, when set.
        const std::optional<std::string>& uid() const { return uid_; }
        /// The group id, when set.
        const std::optional<std::string>& guid() const { return guid_; }
        /// The sent time to start at (0: none).
        std::int64_t timestamp() const { return timestamp_; }
        /// The message id to start at (0: none).
        std::int64_t messageId() const { return messageId_; }
        /// The unread-only flag, when set.
        std::optional<bool> unread() const { return unread_; }
        /// The blocked-users flag, when set.
        std::optional<bool> isHideMessagesFromBlockedUsers() const { return hideMessagesFromBlockedUsers_; }
        /// The search text, when set.
        const std::optional<std::string>& searchKey() const { return searchKey_; }
        /// The deleted-messages flag, when set.
        std::optional<bool> isHideDeletedMessages() const { return hideDeletedMessages_; }
        /// The updated-after time, when set.
        std::optional<std::int64_t> updatedAt() const { return updatedAt_; }
        /// The updates-only flag, when set.
        std::optional<bool> isUpdatesOnly() const { return updatesOnly_; }
        /// The single category, when set.
        const std::optional<std::string>& category() const { return category_; }
        /// The single type, when set.
        const std::optional<std::string>& type() const { return type_; }
        /// The thread's parent message id (0: none).
        std::int64_t parentId() const { return parentId_; }
        /// The thread-replies flag, when set.
        std::optional<bool> isHideReplies() const { return hideReplies_; }
        /// The categories, when set.
        const std::optional<std::vector<std::string>>& categories() const { return categories_; }
        /// The types, when set.
        const std::optional<std::vector<std::string>>& types() const { return types_; }

      private:
        std::optional<std::int64_t> limit_;
        std::optional<std::string> uid_;
        std::optional<std::string> guid_;
        std::int64_t timestamp_ = 0;
        std::int64_t messageId_ = 0;
        std::optional<bool> unread_;
        std::optional<bool> hideMessagesFromBlockedUsers_;
        std::optional<std::string> searchKey_;
        std::optional<bool> hideDeletedMessages_;
        std::optional<std::int64_t> updatedAt_;
        std::optional<bool> updatesOnly_;
        std::optional<std::string> category_;
        std::optional<std::string> type_;
        std::int64_t parentId_ = 0;
        std::optional<bool> hideReplies_;
        std::optional<std::vector<std::string>> categories_;
        std::optional<std::vector<std::string>> types_;
    };

    /// A request with the builder's options as they are now (MessageRequestBuilder::build calls it).
    explicit MessagesRequest(const MessageRequestBuilder& builder);
    /// Releases the request; the reply of a fetch still under way then calls nothing.
    ~MessagesRequest();
    /// Not copyable: a request is one position in one history.
    MessagesRequest(const MessagesRequest&) = delete;
    /// Not copyable.
    MessagesRequest& operator=(const MessagesRequest&) = delete;

    /// One page of messages older than the start point (the newest ones when there is none).
    /// Errors: "ERROR_LIMIT_EXCEEDED", "ERROR_INVALID_LIMIT", then those of the service and the reply.
    /// A call while a fetch of this request is under way is ignored: neither callback runs.
    void fetchPrevious(const MessagesCallback& onSuccess, const PageErrorCallback& onError);
    /// One page of messages newer than the start point. Errors as fetchPrevious, and
    /// "ERROR_SETUPDATEAFTER" when updatesOnly was set without setUpdatedAfter.
    void fetchNext(const MessagesCallback& onSuccess, const PageErrorCallback& onError);

    /// The page size (30 when the builder had none).
    std::int64_t limit() const;
    /// Whether a fetch of this request is under way.
    bool isRequestInProgress() const;
    /// False once a page came back shorter than the limit, in either direction.
    bool hasMore() const;
    /// The current start point by sent time (0: none); each reply may move it.
    std::int64_t timeStamp() const;
    /// The current start point by message id (0: none); each reply may move it.
    std::int64_t messageID() const;
    /// The service's last paging cursor without its "affix" (null before the first page).
    Json cursors() const;
    /// The search text, trimmed once a fetch has used it.
    std::optional<std::string> searchKey() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace palvero
