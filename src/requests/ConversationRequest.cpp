// The conversations list: its fetch and its reply.
#include "palvero/requests/ConversationRequest.hpp"

#include "model/PagingRecords.hpp"
#include "palvero/model/Conversation.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"

namespace palvero {

using namespace detail;

// Fetches the conversations one page at a time, starting at page 1. A fetch checks the limit,
// claims the paging state and sends the builder's options with the page number it is handed;
// onReply then turns the answer into conversations. An empty page is a success that needs no
// paging record, while a page with conversations is delivered only once its record has been read
// too.
class ConversationRequest::Impl : public std::enable_shared_from_this<ConversationRequest::Impl> {
  public:
    explicit Impl(const ConversationRequestBuilder& b) : state_(PagePosition{.nextPage = 1}) {
        query_.conversationType = b.conversationType();
        query_.limit = b.limit();
        query_.withUserAndGroupTags = b.isWithUserAndGroupTags();
    }

    void fetchNext(PageFetch<Conversation> fetch) {
        // The limit, at most 50 here, is checked before the state is claimed, so a refusal has
        // nothing to release.
        if (auto error = PageLimit{.max = 50}.check(query_.limit)) return fetch.refuse(*error);
        auto ticket = state_.tryStart();
        // A call made while another fetch runs ends here without a log line.
        if (!ticket) return;
        sendPage(shared_from_this(), state_, std::move(fetch), *ticket, &Impl::onReply,
                 [this](std::int64_t page, RestCompletion reply) {
                     ConversationsQuery query = query_;
                     query.page = page;
                     ApiConnection::getConversations(query, std::move(reply));
                 });
    }

  private:
    void onReply(const PageFetch<Conversation>& fetch, const FetchTicket& ticket,
                 std::optional<std::string> data, const std::optional<PalveroException>& error) {
        auto body = fetch.replyBody(state_, ticket, std::move(data), error);
        if (!body) return;
        const ListReply reply(*body);
        auto list = reply.dataList();
        if (!list.value) return fetch.fail(state_, list.error);
        auto page = readPage<Conversation>(
            *list.value, [](const Json& o) { return Conversation::conversationFromJSON(&o); });
        if (page.refused) return fetch.fail(state_, page.error);
        // Tested after the refusal, because a page whose first conversation is refused may hold no
        // entities either and must not pass for an empty list. No position change is passed along,
        // as no record was read to advance from.
        if (page.entities.empty()) return fetch.deliver(state_, {});
        auto meta = reply.pagingRecord<ConversationInfo::Meta>();
        if (!meta.value) return fetch.fail(state_, meta.error);
        const std::int64_t current = meta.value->meta.pagination.currentPage;
        fetch.deliver(state_, page.entities, [current](PagePosition& p) { advancePast(p, current); });
    }

    ConversationsQuery query_;
    PagingState state_;
};

// Impl has to be owned by a shared_ptr, since its fetch calls shared_from_this.
ConversationRequest::ConversationRequest(const ConversationRequestBuilder& builder)
    : impl_(std::make_shared<Impl>(builder)) {}

ConversationRequest::~ConversationRequest() = default;

void ConversationRequest::fetchNext(const PageCallback<Conversation>& onSuccess,
                                    const PageErrorCallback& onError) {
    impl_->fetchNext(PageFetch<Conversation>(onSuccess, onError));
}

}  // namespace palvero
