// The options of a group's members list.
#include "palvero/requests/GroupMembersRequest.hpp"

namespace palvero {

using Builder = GroupMembersRequest::GroupMembersRequestBuilder;

// Holds the guid, search keyword, limit and scopes of a members list as given; trimming and checks
// are left to the request.
Builder::GroupMembersRequestBuilder(std::string guid) : guid_(std::move(guid)) {}

Builder& Builder::setSearchKeyword(std::string searchKeyword) {
    searchKeyword_ = std::move(searchKeyword);
    return *this;
}

Builder& Builder::setLimit(std::int64_t limit) {
    limit_ = limit;
    return *this;
}

Builder& Builder::setScopes(std::vector<std::string> scopes) {
    scopes_ = std::move(scopes);
    return *this;
}

// Every request built gets its own paging state, so two requests from one builder page through the
// list independently.
std::shared_ptr<GroupMembersRequest> Builder::build() const {
    return std::make_shared<GroupMembersRequest>(*this);
}

}  // namespace palvero
