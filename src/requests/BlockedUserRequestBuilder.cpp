// The options of the blocked users list.
#include "palvero/requests/BlockedUserRequest.hpp"

namespace palvero {

using Builder = BlockedUserRequest::BlockedUserRequestBuilder;

// Holds the limit and the direction of a blocked users list; when no limit is held, the request
// uses 30.
Builder::BlockedUserRequestBuilder() = default;

Builder::BlockedUserRequestBuilder(std::int64_t limit) : limit_(limit) {}

Builder& Builder::setLimit(std::int64_t limit) {
    limit_ = limit;
    return *this;
}

Builder& Builder::setDirection(PalveroTypes::Blocked direction) {
    direction_ = direction;
    return *this;
}

// The builder stays usable afterwards, and setters called later do not change a request already
// built.
std::shared_ptr<BlockedUserRequest> Builder::build() const {
    return std::make_shared<BlockedUserRequest>(*this);
}

}  // namespace palvero
