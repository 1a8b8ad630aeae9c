// The paged list of one group's members and its builder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvero/Export.hpp"
#include "palvero/requests/PageCallbacks.hpp"

namespace palvero {

class GroupMember;

/// Pages through the members of one group, 1 to 100 at a time. Made by
/// GroupMembersRequestBuilder::build; each fetchNext asks for the page after the last one the service
/// named, also after an empty page. Nothing is cached. Safe to call from any thread; a reply that
/// comes after the host let go of the request calls nothing.
class PALVERO_EXPORT GroupMembersRequest {
  public:
    class GroupMembersRequestBuilder;

    /// A request with the builder's options; the group id and search keyword are kept trimmed.
    explicit GroupMembersRequest(const GroupMembersRequestBuilder& builder);
    ~GroupMembersRequest();
    GroupMembersRequest(const GroupMembersRequest&) = delete;
    GroupMembersRequest& operator=(const GroupMembersRequest&) = delete;

    /// One page of members. Errors at once on the calling thread, in this order:
    /// "ERROR_LIMIT_EXCEEDED", "ERROR_INVALID_LIMIT", "ERROR_INVALID_GUID" (a group id of blanks
    /// counts as none); the reply's results on the event loop. While a fetch of this request is
    /// running another one answers an empty page at once and sends nothing; the running fetch still
    /// moves the page.
    void fetchNext(const PageCallback<GroupMember>& onSuccess, const PageErrorCallback& onError);

  private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

/// The options of a GroupMembersRequest; each setter replaces the value and returns the builder.
/// Nothing is checked before the request fetches.
class PALVERO_EXPORT GroupMembersRequest::GroupMembersRequestBuilder {
  public:
    /// Pages of 30 members of the group `guid`.
    explicit GroupMembersRequestBuilder(std::string guid);

    /// Only members matching this text.
    GroupMembersRequestBuilder& setSearchKeyword(std::string searchKeyword);
    /// The page size.
    GroupMembersRequestBuilder& setLimit(std::int64_t limit);
    /// Only members with one of these scopes ("admin", "moderator", "participant").
    GroupMembersRequestBuilder& setScopes(std::vector<std::string> scopes);
    /// A new request.
    std::shared_ptr<GroupMembersRequest> build() const;

    /// The page size.
    std::int64_t limit() const { return limit_; }
    /// The group id, as given.
    const std::string& guid() const { return guid_; }
    /// The search keyword, if any, as given.
    const std::optional<std::string>& searchKeyword() const { return searchKeyword_; }
    /// The scopes filter, if any.
    const std::optional<std::vector<std::string>>& scopes() const { return scopes_; }

  private:
    std::int64_t limit_ = 30;
    std::string guid_;
    std::optional<std::string> searchKeyword_;
    std::optional<std::vector<std::string>> scopes_;
};

}  // namespace palvero
