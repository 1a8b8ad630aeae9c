// The options of a messages request.
#include "palvero/requests/MessagesRequest.hpp"

namespace palvero {

using Builder = MessagesRequest::MessageRequestBuilder;

// Gathers the options of a messages request through chained setters, which store each value
// unchecked and in any order. build() then settles the overlap between a single category or type
// and the matching list, and hands the builder to the new request. The page size and the
// updates-only rule are tested later, by the fetch.
Builder::MessageRequestBuilder() = default;

Builder& Builder::setLimit(std::int64_t limit) {
    limit_ = limit;
    return *this;
}
Builder& Builder::setGuid(const std::string& guid) {
    guid_ = guid;
    return *this;
}
Builder& Builder::setUid(const std::string& uid) {
    uid_ = uid;
    return *this;
}
Builder& Builder::setTimeStamp(std::int64_t timeStamp) {
    timestamp_ = timeStamp;
    return *this;
}
Builder& Builder::setMessageID(std::int64_t messageID) {
    messageId_ = messageID;
    return *this;
}
Builder& Builder::setUnread(bool unread) {
    unread_ = unread;
    return *this;
}
Builder& Builder::hideMessagesFromBlockedUsers(bool hide) {
    hideMessagesFromBlockedUsers_ = hide;
    return *this;
}
Builder& Builder::setSearchKeyword(const std::string& searchKeyword) {
    searchKey_ = searchKeyword;
    return *this;
}
Builder& Builder::hideDeletedMessages(bool hide) {
    hideDeletedMessages_ = hide;
    return *this;
}
// fetchNext needs this time once updatesOnly has been set; without it the fetch ends with an
// error.
Builder& Builder::setUpdatedAfter(std::int64_t timeStamp) {
    updatedAt_ = timeStamp;
    return *this;
}
Builder& Builder::updatesOnly(bool onlyUpdates) {
    updatesOnly_ = onlyUpdates;
    return *this;
}
Builder& Builder::setCategory(const std::string& category) {
    category_ = category;
    return *this;
}
Builder& Builder::setCategories(const std::vector<std::string>& categories) {
    categories_ = categories;
    return *this;
}
Builder& Builder::setType(const std::string& type) {
    type_ = type;
    return *this;
}
Builder& Builder::setTypes(const std::vector<std::string>& types) {
    types_ = types;
    return *this;
}
Builder& Builder::setParentMessageId(std::int64_t parentMessageId) {
    parentId_ = parentMessageId;
    return *this;
}
Builder& Builder::hideReplies(bool hide) {
    hideReplies_ = hide;
    return *this;
}

std::shared_ptr<MessagesRequest> Builder::build() {
    // A single value beside a list travels inside the list; alone it stays single.
    if (category_ && categories_) {
        // With category "a" and the list {"b", "c"}, the list becomes {"b", "c", "a"}. A list set
        // to empty still counts as set and takes the value; nothing is compared, so a value
        // already in it appears twice.
        categories_->push_back(std::move(*category_));
        // Moving the text out leaves the optional set, so without the reset the request would
        // carry a leftover category and a second build() would append again.
        category_.reset();
    }
    if (type_ && types_) {
        types_->push_back(std::move(*type_));
        type_.reset();
    }
    return std::make_shared<MessagesRequest>(*this);
}

}  // namespace palvero
