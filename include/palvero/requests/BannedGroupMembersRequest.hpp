// The paged list of the users banned from one group and its builder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "palvero/Export.hpp"
#include "palvero/requests/PageCallbacks.hpp"

namespace palvero {

class GroupMember;

/// Pages through the users banned from one group, 1 to 100 at a time. Made by
/// BannedGroupMembersRequestBuilder::build; each fetchNext asks for the page after the last one the
/// service named, also after an empty page. Nothing is cached. Safe to call from any thread; a reply
/// that comes after the host let go of the request calls nothing.
class PALVERO_EXPORT BannedGroupMembersRequest {
  public:
    class BannedGroupMembersRequestBuilder;

    /// A request with the builder's options; the search keyword is kept trimmed, the group id as given.
    explicit BannedGroupMembersRequest(const BannedGroupMembersRequestBuilder& builder);
    ~BannedGroupMembersRequest();
    BannedGroupMembersRequest(const BannedGroupMembersRequest&) = delete;
    BannedGroupMembersRequest& operator=(const BannedGroupMembersRequest&) = delete;

    /// One page of banned members. Errors at once on the calling thread, in this order:
    /// "ERROR_BLANK_GUID" (an empty group id), "ERROR_LIMIT_EXCEEDED", "ERROR_INVALID_LIMIT"; the
    /// reply's results on the event loop. While a fetch of this request is running another one
    /// answers an empty page at once and sends nothing; the running fetch still moves the page.
    void fetchNext(const PageCallback<GroupMember>& onSuccess, const PageErrorCallback& onError);

  private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

/// The options of a BannedGroupMembersRequest; each setter replaces the value and returns the
/// builder. Nothing is checked before the request fetches.
class PALVERO_EXPORT BannedGroupMembersRequest::BannedGroupMembersRequestBuilder {
  public:
    /// Pages of 30 banned members of the group `guid`.
    explicit BannedGroupMembersRequestBuilder(std::string guid);

    /// The page size.
    BannedGroupMembersRequestBuilder& setLimit(std::int64_t limit);
    /// Only banned members matching this text.
    BannedGroupMembersRequestBuilder& setSearchKeyword(std::string searchKeyword);
    /// A new request.
    std::shared_ptr<BannedGroupMembersRequest> build() const;

    /// The page size.
    std::int64_t limit() const { return limit_; }
    /// The group id, as given.
    const std::string& guid() const { return guid_; }
    /// The search keyword, if any, as given.
    const std::optional<std::string>& searchKeyword() const { return searchKeyword_; }

  private:
    std::int64_t limit_ = 30;
    std::string guid_;
    std::optional<std::string> searchKeyword_;
};

}  // namespace palvero
