// The options of the conversations list.
#include "palvero/requests/ConversationRequest.hpp"

namespace palvero {

using Builder = ConversationRequest::ConversationRequestBuilder;

// Holds the limit, the conversation type and the tags switch of a conversations list; the limit is
// stored as given and checked against 50 at each fetch.
Builder::ConversationRequestBuilder(std::int64_t limit) : limit_(limit) {}

Builder& Builder::setLimit(std::int64_t limit) {
    limit_ = limit;
    return *this;
}

Builder& Builder::setConversationType(PalveroTypes::ConversationType conversationType) {
    conversationType_ = conversationType;
    return *this;
}

Builder& Builder::withUserAndGroupTags(bool withTags) {
    withUserAndGroupTags_ = withTags;
    return *this;
}

// Copies the options into a new request, so one builder can serve several lists with different
// settings.
std::shared_ptr<ConversationRequest> Builder::build() const {
    return std::make_shared<ConversationRequest>(*this);
}

}  // namespace palvero
