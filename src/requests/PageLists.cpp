// The six page-numbered list requests side by side: for each, the query it sends, how it reads a
// reply, and the rules in which it differs from the others. PageList runs them all.
#include "cache/GroupsRepo.hpp"
#include "cache/UsersRepo.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/model/Conversation.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/GroupMember.hpp"
#include "palvero/model/User.hpp"
#include "palvero/requests/BannedGroupMembersRequest.hpp"
#include "palvero/requests/BlockedUserRequest.hpp"
#include "palvero/requests/ConversationRequest.hpp"
#include "palvero/requests/GroupMembersRequest.hpp"
#include "palvero/requests/GroupsRequest.hpp"
#include "palvero/requests/UsersRequest.hpp"
#include "requests/PageList.hpp"
#include "requests/RequestText.hpp"

namespace palvero::detail {
namespace {

using Error = std::optional<PalveroException>;

/// Users: cached once a whole page was read; an empty page is asked for again.
struct UsersList {
    using Builder = UsersRequest::UsersRequestBuilder;
    using Entity = User;
    using Query = UsersQuery;
    using PagingRecord = Meta;
    static constexpr ListRules rules{
        .busyLine = kFetchNextBusyLine,
        .emptyPage = EmptyPage::keepsPosition,
        .cache = CacheWrite::wholePage,
    };

    static Query query(const Builder& b) {
        Query q;
        q.limit = b.limit();
        q.status = b.userStatus();
        q.searchKey = trimmedText(b.searchKeyword());
        q.hideBlockedUsers = b.isHideBlockedUsers();
        q.role = trimmedText(b.role());
        q.roles = b.roles();
        q.friendsOnly = b.isFriendsOnly();
        q.tags = b.tags();
        q.withTags = b.isWithTags();
        q.uids = b.UIDs();
        return q;
    }
    static Error check(const Query& q) { return rules.limit.check(q.limit); }
    static void send(const Query& q, RestCompletion reply) { ApiConnection::getUsers(q, std::move(reply)); }
    static Result<std::shared_ptr<User>> read(const Json& o) { return User::userFromJSON(&o); }
    static void store(const std::vector<std::shared_ptr<User>>& users) { UsersRepo().insertUsers(users); }
};

/// Groups: each group read is cached at once, even when the page then fails.
struct GroupsList {
    using Builder = GroupsRequest::GroupsRequestBuilder;
    using Entity = Group;
    using Query = GroupsQuery;
    using PagingRecord = Meta;
    static constexpr ListRules rules{
        .busyLine = kFetchNextBusyLine,
        .emptyPage = EmptyPage::keepsPosition,
        .cache = CacheWrite::asRead,
    };

    static Query query(const Builder& b) {
        Query q;
        q.limit = b.limit();
        q.searchKey = trimmedText(b.searchKeyword());
        q.joinedOnly = b.isJoinedOnly();
        q.withTags = b.isWithTags();
        q.tags = b.tags();
        return q;
    }
    static Error check(const Query& q) { return rules.limit.check(q.limit); }
    static void send(const Query& q, RestCompletion reply) { ApiConnection::getGroups(q, std::move(reply)); }
    static Result<std::shared_ptr<Group>> read(const Json& o) { return Group::groupFromJSON(&o); }
    static void store(const std::vector<std::shared_ptr<Group>>& groups) { GroupsRepo::insertGroups(groups); }
};

/// What the two lists of a group's members share: the group id beside the list's query, the reader.
template <class ListQuery>
struct MemberList {
    using Entity = GroupMember;
    using PagingRecord = Meta;
    struct Query : ListQuery {
        std::string guid;
    };
    static Result<std::shared_ptr<GroupMember>> read(const Json& o) {
        return GroupMember::groupMemberFromJSON(o);
    }
};

/// A group's members: the group id trimmed and checked after the size; the paging record read before
/// the list, so that one that cannot be read ends the fetch whatever the list holds; a fetch while busy
/// answers an empty page.
struct GroupMembersList : MemberList<GroupMembersQuery> {
    using Builder = GroupMembersRequest::GroupMembersRequestBuilder;
    static constexpr ListRules rules{
        .whileBusy = WhileBusy::emptyPage,
        .pagingRecord = PagingRecordAt::beforeList,
    };

    static Query query(const Builder& b) {
        Query q;
        q.guid = trimmed(b.guid());
        q.limit = b.limit();
        q.searchKey = trimmedText(b.searchKeyword());
        q.scopes = b.scopes();
        return q;
    }
    static Error check(const Query& q) {
        if (auto error = rules.limit.check(q.limit)) return error;
        if (q.guid.empty()) return PalveroException("ERROR_INVALID_GUID", "Please provide a valid GUID");
        return std::nullopt;
    }
    static void send(const Query& q, RestCompletion reply) {
        ApiConnection::getGroupMembers(q.guid, q, std::move(reply));
    }
};

/// A group's banned members: the group id checked as given, before the size; the paging record read
/// before the page is handed over, so that one that cannot be read ends the fetch with its error
/// alone; a fetch while busy answers an empty page.
struct BannedGroupMembersList : MemberList<BannedGroupMembersQuery> {
    using Builder = BannedGroupMembersRequest::BannedGroupMembersRequestBuilder;
    static constexpr ListRules rules{
        .whileBusy = WhileBusy::emptyPage,
    };

    static Query query(const Builder& b) {
        Query q;
        q.guid = b.guid();
        q.limit = b.limit();
        q.searchKey = trimmedText(b.searchKeyword());
        return q;
    }
    static Error check(const Query& q) {
        if (q.guid.empty())
            return PalveroException("ERROR_BLANK_GUID", "GUID cannot be blank. Please provide a valid GUID");
        return rules.limit.check(q.limit);
    }
    static void send(const Query& q, RestCompletion reply) {
        ApiConnection::getBannedGroupMembers(q.guid, q, std::move(reply));
    }
};

/// Blocked users: the busy test first; starts at page 1 and ends by itself at its first short page.
struct BlockedUsersList {
    using Builder = BlockedUserRequest::BlockedUserRequestBuilder;
    using Entity = User;
    using Query = BlockedUsersQuery;
    using PagingRecord = Meta;
    static constexpr ListRules rules{
        .firstPage = 1,
        .checks = ChecksAt::afterBusy,
        .busyLine = kFetchBlockedBusyLine,
        .endsAtShortPage = true,
    };

    static Query query(const Builder& b) {
        Query q;
        q.limit = b.limit().value_or(30);
        q.direction = b.direction();
        return q;
    }
    static Error check(const Query& q) { return rules.limit.check(q.limit); }
    static void send(const Query& q, RestCompletion reply) {
        ApiConnection::getBlockedUsers(q, std::move(reply));
    }
    static Result<std::shared_ptr<User>> read(const Json& o) { return User::userFromJSON(&o); }
};

/// Conversations: pages of at most 50, starting at page 1; a fetch while busy answers nothing at all.
struct ConversationsList {
    using Builder = ConversationRequest::ConversationRequestBuilder;
    using Entity = Conversation;
    using Query = ConversationsQuery;
    using PagingRecord = ConversationInfo::Meta;
    static constexpr ListRules rules{
        .limit = {.max = 50},
        .firstPage = 1,
        .emptyPage = EmptyPage::keepsPosition,
    };

    static Query query(const Builder& b) {
        Query q;
        q.conversationType = b.conversationType();
        q.limit = b.limit();
        q.withUserAndGroupTags = b.isWithUserAndGroupTags();
        return q;
    }
    static Error check(const Query& q) { return rules.limit.check(q.limit); }
    static void send(const Query& q, RestCompletion reply) {
        ApiConnection::getConversations(q, std::move(reply));
    }
    static Result<std::shared_ptr<Conversation>> read(const Json& o) {
        return Conversation::conversationFromJSON(&o);
    }
};

}  // namespace
}  // namespace palvero::detail

namespace palvero {

class UsersRequest::Impl : public detail::PageList<detail::UsersList> {
    using PageList::PageList;
};
UsersRequest::UsersRequest(const UsersRequestBuilder& builder) : impl_(std::make_shared<Impl>(builder)) {}
UsersRequest::~UsersRequest() = default;
void UsersRequest::fetchNext(const PageCallback<User>& onSuccess, const PageErrorCallback& onError) {
    impl_->fetch(onSuccess, onError);
}

class GroupsRequest::Impl : public detail::PageList<detail::GroupsList> {
    using PageList::PageList;
};
GroupsRequest::GroupsRequest(const GroupsRequestBuilder& builder) : impl_(std::make_shared<Impl>(builder)) {}
GroupsRequest::~GroupsRequest() = default;
void GroupsRequest::fetchNext(const PageCallback<Group>& onSuccess, const PageErrorCallback& onError) {
    impl_->fetch(onSuccess, onError);
}

class GroupMembersRequest::Impl : public detail::PageList<detail::GroupMembersList> {
    using PageList::PageList;
};
GroupMembersRequest::GroupMembersRequest(const GroupMembersRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}
GroupMembersRequest::~GroupMembersRequest() = default;
void GroupMembersRequest::fetchNext(const PageCallback<GroupMember>& onSuccess,
                                    const PageErrorCallback& onError) {
    impl_->fetch(onSuccess, onError);
}

class BannedGroupMembersRequest::Impl : public detail::PageList<detail::BannedGroupMembersList> {
    using PageList::PageList;
};
BannedGroupMembersRequest::BannedGroupMembersRequest(const BannedGroupMembersRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}
BannedGroupMembersRequest::~BannedGroupMembersRequest() = default;
void BannedGroupMembersRequest::fetchNext(const PageCallback<GroupMember>& onSuccess,
                                          const PageErrorCallback& onError) {
    impl_->fetch(onSuccess, onError);
}

class BlockedUserRequest::Impl : public detail::PageList<detail::BlockedUsersList> {
    using PageList::PageList;
};
BlockedUserRequest::BlockedUserRequest(const BlockedUserRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}
BlockedUserRequest::~BlockedUserRequest() = default;
void BlockedUserRequest::fetchNext(const PageCallback<User>& onSuccess, const PageErrorCallback& onError) {
    impl_->fetch(onSuccess, onError);
}
// The list is read forwards only: the previous page is the next one too.
void BlockedUserRequest::fetchPrevious(const PageCallback<User>& onSuccess,
                                       const PageErrorCallback& onError) {
    impl_->fetch(onSuccess, onError);
}

class ConversationRequest::Impl : public detail::PageList<detail::ConversationsList> {
    using PageList::PageList;
};
ConversationRequest::ConversationRequest(const ConversationRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}
ConversationRequest::~ConversationRequest() = default;
void ConversationRequest::fetchNext(const PageCallback<Conversation>& onSuccess,
                                    const PageErrorCallback& onError) {
    impl_->fetch(onSuccess, onError);
}

}  // namespace palvero
