// The choice of the message list and the query values each list takes.
#include "requests/MessagesPageCall.hpp"

#include "model/Trimmed.hpp"

namespace palvero::detail {

namespace {

// Turns the filters and start points of a request into one call on a message list. The choice
// fills the query values common to the lists first, then picks the list by parent id, user id and
// group id, adjusting the query where that list differs. Sending is a separate step that only maps
// the chosen operation to its connection call. A flag that was not set counts as false.
bool on(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

// The filters every list but the thread takes.
void putListFilters(const MessagesFilters& f, MessagesQuery& q) {
    q.categories = f.categories;
    q.types = f.types;
    q.hideReplies = on(f.hideReplies);
}

}  // namespace

MessagesPageCall chooseMessagesPage(const MessagesFilters& f, std::int64_t limit, std::int64_t timeStamp,
                                    std::int64_t messageID, affix direction) {
    MessagesPageCall call;
    MessagesQuery& q = call.query;
    q.limit = limit;
    q.sentAt = timeStamp;
    q.messageId = messageID;
    q.direction = direction;
    q.unread = on(f.unread);
    q.undelivered = on(f.undelivered);
    q.hideMessagesFromBlockedUsers = on(f.hideMessagesFromBlockedUsers);
    q.searchKey = f.searchKey;
    q.hideDeleted = on(f.hideDeletedMessages);
    q.updatedAfter = f.updatedAt;
    q.updatesOnly = on(f.updatesOnly);
    q.category = f.category;
    q.type = f.type;

    // This test comes before the user and group ids, so a parent id of 7 reads the thread even
    // when both are set; 0 or less goes on to them.
    if (f.parentId >= 1) {
        // A thread is paged by sent time only and takes no list filters.
        call.operation = MessageListOperation::thread;
        call.parentId = f.parentId;
        // Takes back the message id that was copied in above with the common values.
        q.messageId.reset();
        return call;
    }
    // Runs after the thread has returned, which is what keeps these three values out of a thread's
    // query.
    putListFilters(f, q);
    // The pair must be tested before either id alone, or the user branch would catch it. Only
    // presence counts here: an id set to empty text still selects its list.
    if (f.uid && f.guid) {
        call.operation = MessageListOperation::groupMessagesByUid;
        call.guid = trimmed(*f.guid);
        call.uid = trimmed(*f.uid);
    } else if (f.uid) {
        call.operation = MessageListOperation::userMessages;
        call.uid = trimmed(*f.uid);
    } else if (f.guid) {
        call.operation = MessageListOperation::groupMessages;
        call.guid = trimmed(*f.guid);
    } else {
        call.operation = MessageListOperation::allMessages;
        // Drops the search text copied in above, since this list takes none.
        q.searchKey.reset();
        q.polling = false;
    }
    return call;
}

// Each case hands the completion on and returns, so it is moved from once. A new operation needs
// its own case here, or its fetch would never get a reply.
void sendMessagesPage(const MessagesPageCall& call, RestCompletion completion) {
    switch (call.operation) {
        case MessageListOperation::thread:
            ApiConnection::getThreadMessages(call.parentId, call.query, std::move(completion));
            return;
        case MessageListOperation::groupMessagesByUid:
            ApiConnection::getGroupMessagesByUid(call.guid, call.uid, call.query, std::move(completion));
            return;
        case MessageListOperation::userMessages:
            ApiConnection::getUserMessages(call.uid, call.query, std::move(completion));
            return;
        case MessageListOperation::groupMessages:
            ApiConnection::getGroupMessages(call.guid, call.query, std::move(completion));
            return;
        case MessageListOperation::allMessages:
            ApiConnection::getMessages(call.query, std::move(completion));
            return;
    }
}

}  // namespace palvero::detail
