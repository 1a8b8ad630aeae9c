// The groups list: its fetch and its reply, which writes every group read to the cache.
#include "palvero/requests/GroupsRequest.hpp"

#include "cache/GroupsRepo.hpp"
#include "model/DebugLog.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/model/Group.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"
#include "requests/RequestText.hpp"

namespace palvero {

using namespace detail;

// Fetches the groups one page at a time and writes them to the cache on the way. A fetch checks
// the limit, claims the paging state and sends the builder's options with the page number it is
// handed. In onReply the groups go to the cache as soon as they are read, before the refusal, the
// empty page and the paging record are dealt with, so the cache can gain groups from a fetch that
// ends in an error.
class GroupsRequest::Impl : public std::enable_shared_from_this<GroupsRequest::Impl> {
  public:
    explicit Impl(const GroupsRequestBuilder& b) {
        query_.limit = b.limit();
        query_.searchKey = trimmedText(b.searchKeyword());
        query_.joinedOnly = b.isJoinedOnly();
        query_.withTags = b.isWithTags();
        query_.tags = b.tags();
    }

    void fetchNext(PageFetch<Group> fetch) {
        // Checked before tryStart, so this exit leaves the paging state untouched.
        if (auto error = PageLimit{.max = 100}.check(query_.limit)) return fetch.refuse(*error);
        auto ticket = state_.tryStart();
        if (!ticket) return debugLog(kFetchNextBusyLine);
        sendPage(shared_from_this(), state_, std::move(fetch), *ticket, &Impl::onReply,
                 [this](std::int64_t page, RestCompletion reply) {
                     GroupsQuery query = query_;
                     query.page = page;
                     ApiConnection::getGroups(query, std::move(reply));
                 });
    }

  private:
    void onReply(const PageFetch<Group>& fetch, const FetchTicket& ticket, std::optional<std::string> data,
                 const std::optional<PalveroException>& error) {
        auto body = fetch.replyBody(state_, ticket, std::move(data), error);
        // With no body there is nothing to read, and the cache is left as it was.
        if (!body) return;
        const ListReply reply(*body);
        auto list = reply.dataList();
        if (!list.value) return fetch.fail(state_, list.error);
        auto page = readPage<Group>(*list.value, [](const Json& o) { return Group::groupFromJSON(&o); });
        // The groups read stay cached whatever ends the fetch, those before a refused one included.
        if (!page.entities.empty()) GroupsRepo::insertGroups(page.entities);
        // Must come before the empty test: if the first of five groups is refused, none was read,
        // and the next line would report success with an empty list.
        if (page.refused) return fetch.fail(state_, page.error);
        // An empty page succeeds without a paging record and passes no change of position.
        if (page.entities.empty()) return fetch.deliver(state_, {});
        auto meta = reply.pagingRecord<Meta>();
        // A page of 30 groups with an unreadable record ends in this error although all 30 are
        // cached already; the caller does not receive them.
        if (!meta.value) return fetch.fail(state_, meta.error);
        const std::int64_t current = meta.value->meta.pagination.currentPage;
        fetch.deliver(state_, page.entities, [current](PagePosition& p) { advancePast(p, current); });
    }

    GroupsQuery query_;
    PagingState state_;
};

GroupsRequest::GroupsRequest(const GroupsRequestBuilder& builder) : impl_(std::make_shared<Impl>(builder)) {}

GroupsRequest::~GroupsRequest() = default;

void GroupsRequest::fetchNext(const PageCallback<Group>& onSuccess, const PageErrorCallback& onError) {
    impl_->fetchNext(PageFetch<Group>(onSuccess, onError));
}

}  // namespace palvero
