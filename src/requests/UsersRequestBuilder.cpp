// The options of the users list.
#include "palvero/requests/UsersRequest.hpp"

namespace palvero {

using Builder = UsersRequest::UsersRequestBuilder;

// Collects the options of a users list in setters that overwrite one field and return the builder
// for chaining; build merges the two role options and creates the request from the result. No
// value is checked here, so a limit out of range shows only when a page is fetched.
Builder::UsersRequestBuilder() = default;

Builder::UsersRequestBuilder(std::int64_t limit) : limit_(limit) {}

Builder& Builder::setLimit(std::int64_t limit) {
    limit_ = limit;
    return *this;
}

Builder& Builder::setStatus(PalveroTypes::UserStatus status) {
    userStatus_ = status;
    return *this;
}

Builder& Builder::setSearchKeyword(std::string searchKeyword) {
    searchKeyword_ = std::move(searchKeyword);
    return *this;
}

Builder& Builder::setRole(std::string role) {
    role_ = std::move(role);
    return *this;
}

Builder& Builder::setRoles(std::vector<std::string> roles) {
    roles_ = std::move(roles);
    return *this;
}

Builder& Builder::setTags(std::vector<std::string> tags) {
    tags_ = std::move(tags);
    return *this;
}

Builder& Builder::hideBlockedUsers(bool hide) {
    hideBlockedUsers_ = hide;
    return *this;
}

Builder& Builder::friendsOnly(bool friendsOnly) {
    friendsOnly_ = friendsOnly;
    return *this;
}

Builder& Builder::withTags(bool withTags) {
    withTags_ = withTags;
    return *this;
}

Builder& Builder::setUIDs(std::vector<std::string> UIDs) {
    UIDs_ = std::move(UIDs);
    return *this;
}

std::shared_ptr<UsersRequest> Builder::build() {
    // The service takes one list of roles: a single role set beside it joins the list.
    if (role_ && roles_) {
        // Role "b" beside roles {"a"} becomes roles {"a", "b"} with no single role.
        roles_->push_back(std::move(*role_));
        // Moving the text out leaves the optional set; without the reset a second build would
        // append it again.
        role_.reset();
    }
    return std::make_shared<UsersRequest>(*this);
}

}  // namespace palvero
