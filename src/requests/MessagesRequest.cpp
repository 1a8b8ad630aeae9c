// A messages request: the checks of a fetch, the choice of its list, and the reading of its reply
// into the start points, the end mark and the stored latest message id.
#include "palvero/requests/MessagesRequest.hpp"

#include "config/SDKUserDefaults.hpp"
#include "model/Trimmed.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "platform/Guarded.hpp"
#include "requests/MessagesPageCall.hpp"
#include "requests/MessagesPageReply.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"
#include "requests/PageReply.hpp"
#include "requests/PagingState.hpp"

namespace palvero {

namespace {

using detail::affix;
using Fetch = detail::PageFetch<BaseMessage>;

// Pages through messages in both directions from one shared position. A fetch claims the request,
// checks its options, picks a list and sends the call; the reply is read, raises the stored latest
// message id, moves the start point and ends with one host callback. After a fetch has started,
// every path has to finish the paging state, or the request would stay busy and ignore later
// fetches. The public methods forward to a shared implementation object that holds the position,
// filters and cursor.
constexpr std::int64_t kDefaultLimit = 30;
constexpr detail::PageLimit kLimit{.max = 100, .invalidText = "Please provide valid limit"};

PalveroException updatesOnlyWithoutTime() {
    return PalveroException("ERROR_SETUPDATEAFTER",
                            "The updatesOnly() method cannot be used without the `setUpdatedAfter()` method");
}

// Copies the options out of the builder, so later setter calls on it do not reach this request.
// `undelivered` stays unset.
detail::MessagesFilters filtersOf(const MessagesRequest::MessageRequestBuilder& b) {
    detail::MessagesFilters f;
    f.uid = b.uid();
    f.guid = b.guid();
    f.parentId = b.parentId();
    f.unread = b.unread();
    f.hideMessagesFromBlockedUsers = b.isHideMessagesFromBlockedUsers();
    f.searchKey = b.searchKey();
    f.hideDeletedMessages = b.isHideDeletedMessages();
    f.updatedAt = b.updatedAt();
    f.updatesOnly = b.isUpdatesOnly();
    f.category = b.category();
    f.type = b.type();
    f.hideReplies = b.isHideReplies();
    f.categories = b.categories();
    f.types = b.types();
    return f;
}

// Raises the stored latest message id to `id`; a lower id leaves it. Replies run on the event loop,
// one after the other, as do the other writers of the id.
void raiseLatestMessageId(std::int64_t id) {
    detail::SDKUserDefaults defaults;
    const std::optional<std::int64_t> stored = defaults.getLatestMessageId();
    // With 50 stored, 48 and 50 write nothing and 53 replaces it; with nothing stored, any id is
    // written.
    if (!stored || *stored < id) defaults.setLatestMessageId(id);
}

}  // namespace

// Must be owned by a shared_ptr, because fetch() calls shared_from_this() for its reply handler.
struct MessagesRequest::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(const MessageRequestBuilder& b)
        : limit(b.limit().value_or(kDefaultLimit)),
          state(detail::PagePosition{.messageId = b.messageId(), .timeStamp = b.timestamp()}) {
        filters.update([&](detail::MessagesFilters& f) { f = filtersOf(b); });
    }

    // The default of 30 replaces only an unset limit; a limit set to 0 is kept and refused by the
    // fetch.
    const std::int64_t limit;
    detail::PagingState state;
    // Only the search text changes (trimmed by the first fetch); the host may read it meanwhile.
    detail::Guarded<detail::MessagesFilters> filters;
    // The cursor of the last page that was read successfully; a failed reply leaves it as it was.
    detail::Guarded<Json> cursors;

    void fetch(affix direction, const MessagesCallback& onSuccess, const PageErrorCallback& onError) {
        const Fetch fetch(onSuccess, onError);
        // No ticket means another fetch is running: this one is dropped without a callback. With a
        // ticket the request is busy, so each return below ends the fetch through `fetch`.
        const std::optional<detail::FetchTicket> ticket = state.tryStart();
        if (!ticket) return;
        if (auto error = kLimit.check(limit)) return fetch.fail(state, error);
        // Stores the trimmed text back, so searchKey() shows it too, and returns a copy for the
        // rest of this fetch. A fetch refused for its limit does not get here and leaves the text
        // untrimmed.
        const detail::MessagesFilters f = filters.update([](detail::MessagesFilters& f) {
            if (f.searchKey) f.searchKey = detail::trimmed(*f.searchKey);
            return f;
        });
        // Only the append direction is checked; fetchPrevious goes on without an update time.
        if (direction == affix::append && !f.updatedAt && f.updatesOnly)
            return fetch.fail(state, updatesOnlyWithoutTime());
        // Both directions share this mark: once a short page has ended the list, fetchPrevious and
        // fetchNext alike answer an empty page without a request.
        if (!ticket->position.hasMore) return fetch.answerEmpty(state);

        const detail::MessagesPageCall call = detail::chooseMessagesPage(
            f, limit, ticket->position.timeStamp, ticket->position.messageId, direction);
        // Kept for the reply, which sees neither the call nor its operation.
        const bool thread = call.operation == detail::MessageListOperation::thread;
        detail::sendMessagesPage(
            call, detail::weakReply(shared_from_this(), [fetch, ticket = *ticket, direction, thread](
                                                            Impl& self, std::optional<std::string> data,
                                                            std::optional<PalveroException> error) {
                self.onReply(fetch, ticket, direction, thread, std::move(data), error);
            }));
    }

    void onReply(const Fetch& fetch, const detail::FetchTicket& ticket, affix direction, bool thread,
                 std::optional<std::string> data, const std::optional<PalveroException>& error) {
        // When there is no body, replyBody has already ended the fetch and called the host, so a
        // plain return is right; another ending would call back twice.
        const std::optional<std::string> body = fetch.replyBody(state, ticket, std::move(data), error);
        if (!body) return;
        // A thread's query carries a sent time only: its page moves that, whatever the cursor names.
        detail::MessagesPageReply page = detail::readMessagesPage(*body, direction, thread);
        // Done before the failure test, so messages built ahead of a bad one still count. 0 means
        // none was built.
        if (page.highestId > 0) raiseLatestMessageId(page.highestId);
        if (page.failed) return fetch.fail(state, page.error);

        // Stored before the delivery, so a host that calls cursors() from its callback sees this
        // page's cursor.
        cursors.update([&](Json& c) { c = std::move(page.cursors); });
        // With a limit of 30, a page of 29 ends the list. A full page of 30 does not, even if it
        // was the last; the empty page after it does.
        const bool shortPage = static_cast<std::int64_t>(page.messages.size()) < limit;
        // The position moves before the host's callback runs, so a fetch made from inside it
        // starts at the new point.
        fetch.deliver(state, page.messages, [&page, shortPage](detail::PagePosition& p) {
            // Only the start point the cursor names moves; the other keeps its value. If the
            // cursor names the id, a prepend page with ids 41 to 70 sets the message id to 41 and
            // leaves the time alone.
            if (page.startPoint && page.kind == detail::StartPointKind::messageId)
                p.messageId = *page.startPoint;
            if (page.startPoint && page.kind == detail::StartPointKind::sentAt)
                p.timeStamp = *page.startPoint;
            if (shortPage) p.hasMore = false;
        });
    }
};

MessagesRequest::MessagesRequest(const MessageRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}

MessagesRequest::~MessagesRequest() = default;

void MessagesRequest::fetchPrevious(const MessagesCallback& onSuccess, const PageErrorCallback& onError) {
    impl_->fetch(affix::prepend, onSuccess, onError);
}

void MessagesRequest::fetchNext(const MessagesCallback& onSuccess, const PageErrorCallback& onError) {
    impl_->fetch(affix::append, onSuccess, onError);
}

std::int64_t MessagesRequest::limit() const {
    return impl_->limit;
}
// True from the start of a fetch until just before its callback, so it already reads false inside
// the callback unless a new fetch was started.
bool MessagesRequest::isRequestInProgress() const {
    return impl_->state.phase() == detail::PagingState::Phase::busy;
}
bool MessagesRequest::hasMore() const {
    return impl_->state.position().hasMore;
}
// The start time of the next fetch: first the builder's value, then whatever the delivered pages
// moved it to.
std::int64_t MessagesRequest::timeStamp() const {
    return impl_->state.position().timeStamp;
}
std::int64_t MessagesRequest::messageID() const {
    return impl_->state.position().messageId;
}
Json MessagesRequest::cursors() const {
    return impl_->cursors.snapshot();
}
std::optional<std::string> MessagesRequest::searchKey() const {
    return impl_->filters.read([](const detail::MessagesFilters& f) { return f.searchKey; });
}

}  // namespace palvero
