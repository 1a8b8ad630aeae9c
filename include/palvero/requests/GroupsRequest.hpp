// The paged list of groups and its builder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvero/Export.hpp"
#include "palvero/requests/PageCallbacks.hpp"

namespace palvero {

class Group;

/// Pages through the groups the service lists for the logged-in user, 1 to 100 at a time. Made by
/// GroupsRequestBuilder::build; each fetchNext asks for the page after the last one received. Every
/// group read is written to the local cache, also when a later one on its page cannot be read. Safe
/// to call from any thread; a reply that comes after the host let go of the request calls nothing.
class PALVERO_EXPORT GroupsRequest {
  public:
    class GroupsRequestBuilder;

    /// A request with the builder's options; the search keyword is kept trimmed.
    explicit GroupsRequest(const GroupsRequestBuilder& builder);
    ~GroupsRequest();
    GroupsRequest(const GroupsRequest&) = delete;
    GroupsRequest& operator=(const GroupsRequest&) = delete;

    /// One page of groups. Errors at once on the calling thread: "ERROR_LIMIT_EXCEEDED",
    /// "ERROR_INVALID_LIMIT"; the reply's results on the event loop. While a fetch of this request is
    /// running another one is ignored (a debug line says so).
    void fetchNext(const PageCallback<Group>& onSuccess, const PageErrorCallback& onError);

  private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

/// The options of a GroupsRequest; each setter replaces the value and returns the builder. Nothing is
/// checked before the request fetches.
class PALVERO_EXPORT GroupsRequest::GroupsRequestBuilder {
  public:
    /// Pages of `limit` groups.
    explicit GroupsRequestBuilder(std::int64_t limit);

    /// The page size.
    GroupsRequestBuilder& setLimit(std::int64_t limit);
    /// Only groups matching this text.
    GroupsRequestBuilder& setSearchKeyword(std::string searchKeyword);
    /// Only the groups the logged-in user has joined.
    GroupsRequestBuilder& setJoinedOnly(bool joinedOnly);
    /// Asks the service for each group's tags.
    GroupsRequestBuilder& withTags(bool withTags);
    /// Only groups with these tags.
    GroupsRequestBuilder& setTags(std::vector<std::string> tags);
    /// A new request.
    std::shared_ptr<GroupsRequest> build() const;

    /// The page size.
    std::int64_t limit() const { return limit_; }
    /// The search keyword, if any, as given.
    const std::optional<std::string>& searchKeyword() const { return searchKeyword_; }
    /// Whether only joined groups are listed.
    bool isJoinedOnly() const { return joinedOnly_; }
    /// Whether the groups' tags are asked for.
    bool isWithTags() const { return withTags_; }
    /// The tags filter, if any.
    const std::optional<std::vector<std::string>>& tags() const { return tags_; }

  private:
    std::int64_t limit_;
    std::optional<std::string> searchKeyword_;
    bool joinedOnly_ = false;
    bool withTags_ = false;
    std::optional<std::vector<std::string>> tags_;
};

}  // namespace palvero
