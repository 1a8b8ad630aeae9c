// The banned members list of one group: its fetch and its reply.
#include "palvero/requests/BannedGroupMembersRequest.hpp"

#include "model/DebugLog.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/model/GroupMember.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"
#include "requests/RequestText.hpp"

namespace palvero {

using namespace detail;

class BannedGroupMembersRequest::Impl : public std::enable_shared_from_this<BannedGroupMembersRequest::Impl> {
  public:
    explicit Impl(const BannedGroupMembersRequestBuilder& b) : guid_(b.guid()) {
        query_.limit = b.limit();
        query_.searchKey = trimmedText(b.searchKeyword());
    }

    void fetchNext(PageFetch<GroupMember> fetch) {
        if (guid_.empty())
            return fetch.refuse(
                PalveroException("ERROR_BLANK_GUID", "GUID cannot be blank. Please provide a valid GUID"));
        if (auto error = PageLimit{.max = 100}.check(query_.limit)) return fetch.refuse(*error);
        auto ticket = state_.tryStart();
        // An empty page here would read as the end of the list: a fetch while busy answers nothing.
        if (!ticket) return debugLog(kFetchNextBusyLine);
        sendPage(shared_from_this(), state_, std::move(fetch), *ticket, &Impl::onReply,
                 [this](std::int64_t page, RestCompletion reply) {
                     BannedGroupMembersQuery query = query_;
                     query.page = page;
                     ApiConnection::getBannedGroupMembers(guid_, query, std::move(reply));
                 });
    }

  private:
    void onReply(const PageFetch<GroupMember>& fetch, const FetchTicket& ticket,
                 std::optional<std::string> data, const std::optional<PalveroException>& error) {
        auto body = fetch.replyBody(state_, ticket, std::move(data), error);
        if (!body) return;
        const ListReply reply(*body);
        auto list = reply.dataList();
        if (!list.value) return fetch.fail(state_, list.error);
        auto page = readPage<GroupMember>(*list.value,
                                          [](const Json& o) { return GroupMember::groupMemberFromJSON(o); });
        if (page.refused) return fetch.fail(state_, page.error);
        // The paging record is read before the page is handed over, so that a record that cannot be
        // read ends the fetch with its error alone.
        auto meta = reply.pagingRecord<Meta>();
        if (!meta.value) return fetch.fail(state_, meta.error);
        const std::int64_t current = meta.value->meta.pagination.currentPage;
        fetch.deliver(state_, page.entities, [current](PagePosition& p) { advancePast(p, current); });
    }

    std::string guid_;
    BannedGroupMembersQuery query_;
    PagingState state_;
};

BannedGroupMembersRequest::BannedGroupMembersRequest(const BannedGroupMembersRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}

BannedGroupMembersRequest::~BannedGroupMembersRequest() = default;

void BannedGroupMembersRequest::fetchNext(const PageCallback<GroupMember>& onSuccess,
                                          const PageErrorCallback& onError) {
    impl_->fetchNext(PageFetch<GroupMember>(onSuccess, onError));
}

}  // namespace palvero
