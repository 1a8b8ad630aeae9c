// The options of a group's banned members list.
#include "palvero/requests/BannedGroupMembersRequest.hpp"

namespace palvero {

using Builder = BannedGroupMembersRequest::BannedGroupMembersRequestBuilder;

// Gathers the guid, limit and search keyword of a banned members list and stores them unchecked;
// the request tests the guid and the limit when it fetches.
Builder::BannedGroupMembersRequestBuilder(std::string guid) : guid_(std::move(guid)) {}

Builder& Builder::setLimit(std::int64_t limit) {
    limit_ = limit;
    return *this;
}

Builder& Builder::setSearchKeyword(std::string searchKeyword) {
    searchKeyword_ = std::move(searchKeyword);
    return *this;
}

// Each call makes a separate request from the options held at that moment.
std::shared_ptr<BannedGroupMembersRequest> Builder::build() const {
    return std::make_shared<BannedGroupMembersRequest>(*this);
}

}  // namespace palvero
