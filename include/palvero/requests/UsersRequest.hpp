// The paged list of the service's users and its builder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/requests/PageCallbacks.hpp"

namespace palvero {

class User;

/// Pages through the service's users, 1 to 100 at a time. Made by UsersRequestBuilder::build; each
/// fetchNext asks for the page after the last one received. The users of every page are written to
/// the local cache. Safe to call from any thread; a reply that comes after the host let go of the
/// request calls nothing.
class PALVERO_EXPORT UsersRequest {
  public:
    class UsersRequestBuilder;

    /// A request with the builder's options; the search keyword and role are kept trimmed.
    explicit UsersRequest(const UsersRequestBuilder& builder);
    ~UsersRequest();
    UsersRequest(const UsersRequest&) = delete;
    UsersRequest& operator=(const UsersRequest&) = delete;

    /// One page of users. Errors at once on the calling thread: "ERROR_LIMIT_EXCEEDED",
    /// "ERROR_INVALID_LIMIT"; the reply's results on the event loop. While a fetch of this request is
    /// running another one is ignored (a debug line says so).
    void fetchNext(const PageCallback<User>& onSuccess, const PageErrorCallback& onError);

  private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

/// The options of a UsersRequest; each setter replaces the value and returns the builder. Nothing is
/// checked before the request fetches.
class PALVERO_EXPORT UsersRequest::UsersRequestBuilder {
  public:
    /// Pages of 30 users.
    UsersRequestBuilder();
    /// Pages of `limit` users.
    explicit UsersRequestBuilder(std::int64_t limit);

    /// The page size.
    UsersRequestBuilder& setLimit(std::int64_t limit);
    /// Only users of this status.
    UsersRequestBuilder& setStatus(PalveroTypes::UserStatus status);
    /// Only users matching this text.
    UsersRequestBuilder& setSearchKeyword(std::string searchKeyword);
    /// Only users of this role (joined to the roles when both are set).
    UsersRequestBuilder& setRole(std::string role);
    /// Only users of one of these roles.
    UsersRequestBuilder& setRoles(std::vector<std::string> roles);
    /// Only users with these tags.
    UsersRequestBuilder& setTags(std::vector<std::string> tags);
    /// Leaves out the users the logged-in user has blocked.
    UsersRequestBuilder& hideBlockedUsers(bool hide);
    /// Only the logged-in user's friends.
    UsersRequestBuilder& friendsOnly(bool friendsOnly);
    /// Asks the service for each user's tags.
    UsersRequestBuilder& withTags(bool withTags);
    /// Only the users with these ids.
    UsersRequestBuilder& setUIDs(std::vector<std::string> UIDs);
    /// A new request. A role set together with roles is moved into the roles first.
    std::shared_ptr<UsersRequest> build();

    /// The page size.
    std::int64_t limit() const { return limit_; }
    /// The status filter, if any.
    const std::optional<PalveroTypes::UserStatus>& userStatus() const { return userStatus_; }
    /// The search keyword, if any, as given.
    const std::optional<std::string>& searchKeyword() const { return searchKeyword_; }
    /// Whether blocked users are left out.
    bool isHideBlockedUsers() const { return hideBlockedUsers_; }
    /// Whether only friends are listed.
    bool isFriendsOnly() const { return friendsOnly_; }
    /// The single role, if any, as given.
    const std::optional<std::string>& role() const { return role_; }
    /// The roles, if any.
    const std::optional<std::vector<std::string>>& roles() const { return roles_; }
    /// The tags filter, if any.
    const std::optional<std::vector<std::string>>& tags() const { return tags_; }
    /// Whether the users' tags are asked for.
    bool isWithTags() const { return withTags_; }
    /// The user ids filter, if any.
    const std::optional<std::vector<std::string>>& UIDs() const { return UIDs_; }

  private:
    std::int64_t limit_ = 30;
    std::optional<PalveroTypes::UserStatus> userStatus_;
    std::optional<std::string> searchKeyword_;
    bool hideBlockedUsers_ = false;
    bool friendsOnly_ = false;
    std::optional<std::string> role_;
    std::optional<std::vector<std::string>> roles_;
    std::optional<std::vector<std::string>> tags_;
    bool withTags_ = false;
    std::optional<std::vector<std::string>> UIDs_;
};

}  // namespace palvero
