// The options of the groups list.
#include "palvero/requests/GroupsRequest.hpp"

namespace palvero {

using Builder = GroupsRequest::GroupsRequestBuilder;

// Gathers the options of a groups list; each setter overwrites its own field and returns the same
// builder, so calls chain and the last value wins.
Builder::GroupsRequestBuilder(std::int64_t limit) : limit_(limit) {}

Builder& Builder::setLimit(std::int64_t limit) {
    limit_ = limit;
    return *this;
}

Builder& Builder::setSearchKeyword(std::string searchKeyword) {
    searchKeyword_ = std::move(searchKeyword);
    return *this;
}

Builder& Builder::setJoinedOnly(bool joinedOnly) {
    joinedOnly_ = joinedOnly;
    return *this;
}

Builder& Builder::withTags(bool withTags) {
    withTags_ = withTags;
    return *this;
}

// Replaces the whole list; tags from an earlier call are dropped.
Builder& Builder::setTags(std::vector<std::string> tags) {
    tags_ = std::move(tags);
    return *this;
}

// Leaves the builder unchanged, so each further call makes another request from the options then
// set.
std::shared_ptr<GroupsRequest> Builder::build() const {
    return std::make_shared<GroupsRequest>(*this);
}

}  // namespace palvero
