// The paged list of the logged-in user's conversations and its builder.
#pragma once

#include <cstdint>
#include <memory>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/requests/PageCallbacks.hpp"

namespace palvero {

class Conversation;

/// Pages through the logged-in user's conversations, 1 to 50 at a time. Made by
/// ConversationRequestBuilder::build; each fetchNext asks for the page after the last one received.
/// Nothing is cached. Safe to call from any thread; a reply that comes after the host let go of the
/// request calls nothing.
class PALVERO_EXPORT ConversationRequest {
  public:
    class ConversationRequestBuilder;

    /// A request with the builder's options.
    explicit ConversationRequest(const ConversationRequestBuilder& builder);
    ~ConversationRequest();
    ConversationRequest(const ConversationRequest&) = delete;
    ConversationRequest& operator=(const ConversationRequest&) = delete;

    /// One page of conversations. Errors at once on the calling thread: "ERROR_LIMIT_EXCEEDED",
    /// "ERROR_INVALID_LIMIT"; the reply's results on the event loop. While a fetch of this request is
    /// running another one is ignored.
    void fetchNext(const PageCallback<Conversation>& onSuccess, const PageErrorCallback& onError);

  private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

/// The options of a ConversationRequest; each setter replaces the value and returns the builder.
/// Nothing is checked before the request fetches.
class PALVERO_EXPORT ConversationRequest::ConversationRequestBuilder {
  public:
    /// Pages of `limit` conversations of both kinds, without tags.
    explicit ConversationRequestBuilder(std::int64_t limit);

    /// The page size.
    ConversationRequestBuilder& setLimit(std::int64_t limit);
    /// Only user or only group conversations; none lists both.
    ConversationRequestBuilder& setConversationType(PalveroTypes::ConversationType conversationType);
    /// Asks the service for the tags of the users and groups.
    ConversationRequestBuilder& withUserAndGroupTags(bool withTags);
    /// A new request.
    std::shared_ptr<ConversationRequest> build() const;

    /// The page size.
    std::int64_t limit() const { return limit_; }
    /// The kind of conversations listed.
    PalveroTypes::ConversationType conversationType() const { return conversationType_; }
    /// Whether the tags of users and groups are asked for.
    bool isWithUserAndGroupTags() const { return withUserAndGroupTags_; }

  private:
    std::int64_t limit_;
    PalveroTypes::ConversationType conversationType_ = PalveroTypes::ConversationType::none;
    bool withUserAndGroupTags_ = false;
};

}  // namespace palvero
