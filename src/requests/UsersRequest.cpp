// The users list: its fetch and its reply, which writes the users of a page to the cache.
#include "palvero/requests/UsersRequest.hpp"

#include "cache/UsersRepo.hpp"
#include "model/DebugLog.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/model/User.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"
#include "requests/RequestText.hpp"

namespace palvero {

using namespace detail;

// Fetches users one page at a time from a query filled in at construction, and caches each page
// that was read in full and holds users. fetchNext checks the limit, takes a ticket that marks the
// request busy and sends the query with the page number; onReply then reads the body, the list and
// the paging record before it delivers. The busy mark and the position live in state_, which both
// methods share, so a second fetch cannot start while one runs.
class UsersRequest::Impl : public std::enable_shared_from_this<UsersRequest::Impl> {
  public:
    explicit Impl(const UsersRequestBuilder& b) {
        query_.limit = b.limit();
        query_.status = b.userStatus();
        query_.searchKey = trimmedText(b.searchKeyword());
        query_.hideBlockedUsers = b.isHideBlockedUsers();
        query_.role = trimmedText(b.role());
        query_.roles = b.roles();
        query_.friendsOnly = b.isFriendsOnly();
        query_.tags = b.tags();
        query_.withTags = b.isWithTags();
        query_.uids = b.UIDs();
    }

    void fetchNext(PageFetch<User> fetch) {
        // Checked before tryStart, so a refused limit leaves the request idle and its position
        // unchanged.
        if (auto error = PageLimit{.max = 100}.check(query_.limit)) return fetch.refuse(*error);
        auto ticket = state_.tryStart();
        if (!ticket) return debugLog(kFetchNextBusyLine);
        sendPage(shared_from_this(), state_, std::move(fetch), *ticket, &Impl::onReply,
                 [this](std::int64_t page, RestCompletion reply) {
                     // The page number goes into a copy; query_ itself stays free of any position.
                     UsersQuery query = query_;
                     query.page = page;
                     ApiConnection::getUsers(query, std::move(reply));
                 });
    }

  private:
    void onReply(const PageFetch<User>& fetch, const FetchTicket& ticket, std::optional<std::string> data,
                 const std::optional<PalveroException>& error) {
        auto body = fetch.replyBody(state_, ticket, std::move(data), error);
        if (!body) return;
        const ListReply reply(*body);
        auto list = reply.dataList();
        // The error may be none here: a JSON object without a list of objects under "data" fails
        // the fetch with no exception to pass on.
        if (!list.value) return fetch.fail(state_, list.error);
        auto page = readPage<User>(*list.value, [](const Json& o) { return User::userFromJSON(&o); });
        if (page.refused) return fetch.fail(state_, page.error);
        // An empty page names no page of its own: the next fetch asks for the same one again.
        if (page.entities.empty()) return fetch.deliver(state_, {});
        auto meta = reply.pagingRecord<Meta>();
        if (!meta.value) return fetch.fail(state_, meta.error);
        // Written only after the paging record was read too, so a page that fails leaves none of
        // its users in the cache.
        UsersRepo().insertUsers(page.entities);
        const std::int64_t current = meta.value->meta.pagination.currentPage;
        // The page the service names counts, not the one asked for: a reply naming page 3 makes
        // the next fetch ask for page 4.
        fetch.deliver(state_, page.entities, [current](PagePosition& p) { advancePast(p, current); });
    }

    UsersQuery query_;
    PagingState state_;
};

UsersRequest::UsersRequest(const UsersRequestBuilder& builder) : impl_(std::make_shared<Impl>(builder)) {}

UsersRequest::~UsersRequest() = default;

void UsersRequest::fetchNext(const PageCallback<User>& onSuccess, const PageErrorCallback& onError) {
    impl_->fetchNext(PageFetch<User>(onSuccess, onError));
}

}  // namespace palvero
