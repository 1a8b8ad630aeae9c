// The members list of one group: its fetch and its reply.
#include "palvero/requests/GroupMembersRequest.hpp"

#include "model/DebugLog.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/model/GroupMember.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"
#include "requests/RequestText.hpp"

namespace palvero {

using namespace detail;

// Fetches the members of one group a page at a time, optionally narrowed by a search keyword and
// scopes. A fetch refuses a bad limit or an empty guid before it claims the paging state, then
// sends the builder's options with the page number it is handed. In onReply the paging record is
// read before the members, and the position moves only when both could be read.
class GroupMembersRequest::Impl : public std::enable_shared_from_this<GroupMembersRequest::Impl> {
  public:
    // The guid is trimmed once here, so fetchNext needs only an emptiness test to catch a guid
    // that trimming leaves with nothing.
    explicit Impl(const GroupMembersRequestBuilder& b) : guid_(trimmed(b.guid())) {
        query_.limit = b.limit();
        query_.searchKey = trimmedText(b.searchKeyword());
        query_.scopes = b.scopes();
    }

    void fetchNext(PageFetch<GroupMember> fetch) {
        // The limit comes first: a call with both a bad limit and an empty guid is told about the
        // limit.
        if (auto error = PageLimit{.max = 100}.check(query_.limit)) return fetch.refuse(*error);
        if (guid_.empty())
            return fetch.refuse(PalveroException("ERROR_INVALID_GUID", "Please provide a valid GUID"));
        auto ticket = state_.tryStart();
        // An empty page here would read as the end of the list: a fetch while busy answers nothing.
        if (!ticket) return debugLog(kFetchNextBusyLine);
        sendPage(shared_from_this(), state_, std::move(fetch), *ticket, &Impl::onReply,
                 [this](std::int64_t page, RestCompletion reply) {
                     // The page number goes into a copy, so query_ keeps just the builder's
                     // options between fetches.
                     GroupMembersQuery query = query_;
                     query.page = page;
                     ApiConnection::getGroupMembers(guid_, query, std::move(reply));
                 });
    }

  private:
    void onReply(const PageFetch<GroupMember>& fetch, const FetchTicket& ticket,
                 std::optional<std::string> data, const std::optional<PalveroException>& error) {
        auto body = fetch.replyBody(state_, ticket, std::move(data), error);
        if (!body) return;
        const ListReply reply(*body);
        // Needed for an empty page as well: a reply without a readable record fails even when its
        // list has no members. When both the record and the list are unreadable, the record's
        // error is the one reported.
        auto meta = reply.pagingRecord<Meta>();
        if (!meta.value) return fetch.fail(state_, meta.error);
        auto list = reply.dataList();
        if (!list.value) return fetch.fail(state_, list.error);
        auto page = readPage<GroupMember>(*list.value,
                                          [](const Json& o) { return GroupMember::groupMemberFromJSON(o); });
        if (page.refused) return fetch.fail(state_, page.error);
        // Only a page that was read moves the position, so a refused page is asked for again.
        const std::int64_t current = meta.value->meta.pagination.currentPage;
        fetch.deliver(state_, page.entities, [current](PagePosition& p) { advancePast(p, current); });
    }

    std::string guid_;
    GroupMembersQuery query_;
    PagingState state_;
};

GroupMembersRequest::GroupMembersRequest(const GroupMembersRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}

// The fetch hands sendPage its own shared pointer to Impl, apart from the one released here.
GroupMembersRequest::~GroupMembersRequest() = default;

void GroupMembersRequest::fetchNext(const PageCallback<GroupMember>& onSuccess,
                                    const PageErrorCallback& onError) {
    impl_->fetchNext(PageFetch<GroupMember>(onSuccess, onError));
}

}  // namespace palvero
