// The paged list of blocked users and its builder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/requests/PageCallbacks.hpp"

namespace palvero {

class User;

/// Pages through the users the logged-in user has blocked, the users who blocked the logged-in user,
/// or both, 1 to 100 at a time. Made by BlockedUserRequestBuilder::build. The list ends by itself:
/// once a page comes back shorter than the page size, every later fetch answers an empty page without
/// asking the service. Nothing is cached. Safe to call from any thread; a reply that comes after the
/// host let go of the request calls nothing.
class PALVERO_EXPORT BlockedUserRequest {
  public:
    class BlockedUserRequestBuilder;

    /// A request with the builder's options (pages of 30 when the builder names no size).
    explicit BlockedUserRequest(const BlockedUserRequestBuilder& builder);
    ~BlockedUserRequest();
    BlockedUserRequest(const BlockedUserRequest&) = delete;
    BlockedUserRequest& operator=(const BlockedUserRequest&) = delete;

    /// The next page of blocked users. While a fetch of this request is running another one is
    /// ignored (a debug line says so); otherwise errors at once on the calling thread:
    /// "ERROR_LIMIT_EXCEEDED", "ERROR_INVALID_LIMIT"; the reply's results on the event loop.
    void fetchNext(const PageCallback<User>& onSuccess, const PageErrorCallback& onError);
    /// The same as fetchNext: the list is read forwards only, and this takes the next page too.
    void fetchPrevious(const PageCallback<User>& onSuccess, const PageErrorCallback& onError);

  private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

/// The options of a BlockedUserRequest; each setter replaces the value and returns the builder.
/// Nothing is checked before the request fetches.
class PALVERO_EXPORT BlockedUserRequest::BlockedUserRequestBuilder {
  public:
    /// Pages of 30 users.
    BlockedUserRequestBuilder();
    /// Pages of `limit` users.
    explicit BlockedUserRequestBuilder(std::int64_t limit);

    /// The page size.
    BlockedUserRequestBuilder& setLimit(std::int64_t limit);
    /// Which blocks to list; none set lists both kinds without naming a direction.
    BlockedUserRequestBuilder& setDirection(PalveroTypes::Blocked direction);
    /// A new request.
    std::shared_ptr<BlockedUserRequest> build() const;

    /// The page size, if one was given.
    const std::optional<std::int64_t>& limit() const { return limit_; }
    /// The direction, if one was given.
    const std::optional<PalveroTypes::Blocked>& direction() const { return direction_; }

  private:
    std::optional<std::int64_t> limit_;
    std::optional<PalveroTypes::Blocked> direction_;
};

}  // namespace palvero
