// The blocked users list: its fetch and its reply; a short page ends the list.
#include "palvero/requests/BlockedUserRequest.hpp"

#include "model/DebugLog.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/model/User.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"

namespace palvero {

using namespace detail;

// Fetches the blocked users one page at a time, starting at page 1. A fetch claims the paging
// state, checks the limit and sends the builder's options with the page number it is handed. The
// reply goes to onReply, which takes the body, reads the users and then the paging record, and
// leaves with an error at the first of these that fails. The change of position is handed over
// only together with a page that was read in full.
class BlockedUserRequest::Impl : public std::enable_shared_from_this<BlockedUserRequest::Impl> {
  public:
    explicit Impl(const BlockedUserRequestBuilder& b) : state_(PagePosition{.nextPage = 1}) {
        // A builder that holds no limit gives pages of 30; the same number later decides what
        // counts as a short page.
        query_.limit = b.limit().value_or(30);
        query_.direction = b.direction();
    }

    void fetch(PageFetch<User> fetch) {
        auto ticket = state_.tryStart();
        if (!ticket) return debugLog(kFetchBlockedBusyLine);
        if (auto error = PageLimit{.max = 100}.check(query_.limit)) {
            // The fetch was started by tryStart above, so it has to be ended before the refusal;
            // otherwise the state would stay claimed with no reply coming to release it.
            state_.finish();
            return fetch.refuse(*error);
        }
        sendPage(shared_from_this(), state_, std::move(fetch), *ticket, &Impl::onReply,
                 [this](std::int64_t page, RestCompletion reply) {
                     BlockedUsersQuery query = query_;
                     query.page = page;
                     ApiConnection::getBlockedUsers(query, std::move(reply));
                 });
    }

  private:
    void onReply(const PageFetch<User>& fetch, const FetchTicket& ticket, std::optional<std::string> data,
                 const std::optional<PalveroException>& error) {
        auto body = fetch.replyBody(state_, ticket, std::move(data), error);
        if (!body) return;
        const ListReply reply(*body);
        auto list = reply.dataList();
        if (!list.value) return fetch.fail(state_, list.error);
        auto page = readPage<User>(*list.value, [](const Json& o) { return User::userFromJSON(&o); });
        if (page.refused) return fetch.fail(state_, page.error);
        auto meta = reply.pagingRecord<Meta>();
        if (!meta.value) return fetch.fail(state_, meta.error);
        const std::int64_t current = meta.value->meta.pagination.currentPage;
        // With a limit of 30, a page of 30 users leaves hasMore as advancePast set it, while 29
        // users or none end the list.
        const bool shortPage = static_cast<std::int64_t>(page.entities.size()) < query_.limit;
        fetch.deliver(state_, page.entities, [current, shortPage](PagePosition& p) {
            advancePast(p, current);
            // Set after advancePast, so that the short page has the last word on hasMore.
            if (shortPage) p.hasMore = false;
        });
    }

    BlockedUsersQuery query_;
    PagingState state_;
};

BlockedUserRequest::BlockedUserRequest(const BlockedUserRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}

BlockedUserRequest::~BlockedUserRequest() = default;

void BlockedUserRequest::fetchNext(const PageCallback<User>& onSuccess, const PageErrorCallback& onError) {
    impl_->fetch(PageFetch<User>(onSuccess, onError));
}

void BlockedUserRequest::fetchPrevious(const PageCallback<User>& onSuccess,
                                       const PageErrorCallback& onError) {
    impl_->fetch(PageFetch<User>(onSuccess, onError));
}

}  // namespace palvero
