// The one shape of the page-numbered list requests: the checks of a fetch, one fetch at a time, the
// page it asks for and the steps of its reply. Each list is a short definition (PageLists.cpp) of what
// it sends, how it reads its entities, and the rules in which it differs from the others.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/DebugLog.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/requests/PageCallbacks.hpp"
#include "requests/PageFetch.hpp"
#include "requests/PageLimit.hpp"
#include "requests/PageReply.hpp"
#include "requests/PagingState.hpp"

namespace palvero::detail {

/// Whether a list's own checks (page size, group id) come before the busy test or after it.
enum class ChecksAt {
    /// A refused fetch never touches the busy mark.
    beforeBusy,
    /// The fetch is marked busy first; a refusal clears the mark again.
    afterBusy,
};

/// What a fetch made while another fetch of the same request runs answers.
enum class WhileBusy {
    /// No callback (and the list's debug line, if it has one).
    ignored,
    /// `onSuccess` with an empty page at once; nothing is sent, the busy mark and the position stay,
    /// and the fetch that runs still moves the position when its reply comes.
    emptyPage,
};

/// Where the reply reads its paging record.
enum class PagingRecordAt {
    /// Before the "data" list: a record that cannot be read ends the fetch whatever the list holds.
    beforeList,
    /// After the page's entities were read.
    afterEntities,
};

/// What a page without entities does.
enum class EmptyPage {
    /// It is delivered without reading the paging record, so the next fetch asks for the same page.
    keepsPosition,
    /// It moves the position like any other page.
    movesOn,
};

/// When the entities of a page are written to the local cache.
enum class CacheWrite {
    none,
    /// Those read, as soon as they are read: also when a later object or the paging record ends the
    /// fetch with an error.
    asRead,
    /// The whole page, once it and its paging record were read.
    wholePage,
};

/// The ways in which one list request differs from the others. The defaults are the pattern most
/// lists share; each list names only where it departs from it.
struct ListRules {
    /// The sizes it accepts and its texts for those it refuses.
    PageLimit limit = {.max = 100};
    /// The page the first fetch asks for (0 names none: the service answers its first).
    std::int64_t firstPage = 0;
    ChecksAt checks = ChecksAt::beforeBusy;
    WhileBusy whileBusy = WhileBusy::ignored;
    /// Printed (when debug printing is on) for a fetch made while busy; empty prints nothing.
    std::string_view busyLine = {};
    PagingRecordAt pagingRecord = PagingRecordAt::afterEntities;
    EmptyPage emptyPage = EmptyPage::movesOn;
    /// A page shorter than the page size ends the list: later fetches answer an empty page at once.
    bool endsAtShortPage = false;
    CacheWrite cache = CacheWrite::none;
};

/// A list request made of its definition `L`, which gives:
/// - `Builder`, `Entity`, `Query` (a list query with `limit` and `page`), `PagingRecord`;
/// - `rules`, a constexpr ListRules;
/// - `query(builder)`: the query of every fetch, its texts trimmed as the list trims them;
/// - `check(query)`: the list's own checks in their order, the first refusal or none;
/// - `send(query, completion)`: the list operation;
/// - `read(object)`: the entity reader;
/// - `store(entities)`, for a list that writes to the cache.
template <class L>
class PageList : public std::enable_shared_from_this<PageList<L>> {
  public:
    using Entity = typename L::Entity;
    using Fetch = PageFetch<Entity>;

    explicit PageList(const typename L::Builder& builder)
        : query_(L::query(builder)), state_(PagePosition{.nextPage = L::rules.firstPage}) {}

    void fetch(const PageCallback<Entity>& onSuccess, const PageErrorCallback& onError) {
        Fetch fetch(onSuccess, onError);
        std::optional<FetchTicket> ticket;
        if constexpr (L::rules.checks == ChecksAt::afterBusy) {
            ticket = state_.tryStart();
            if (!ticket) return answerWhileBusy(fetch);
            if (auto error = L::check(query_)) return fetch.fail(state_, error);
        } else {
            if (auto error = L::check(query_)) return fetch.refuse(*error);
            ticket = state_.tryStart();
            if (!ticket) return answerWhileBusy(fetch);
        }
        if (!ticket->position.hasMore) return fetch.answerEmpty(state_);
        typename L::Query query = query_;
        query.page = ticket->position.nextPage;
        L::send(query,
                weakReply(this->shared_from_this(), [fetch = std::move(fetch), ticket = *ticket](
                                                        PageList& self, std::optional<std::string> data,
                                                        std::optional<PalveroException> error) {
                    self.onReply(fetch, ticket, std::move(data), error);
                }));
    }

  private:
    static void answerWhileBusy(const Fetch& fetch) {
        if constexpr (L::rules.whileBusy == WhileBusy::emptyPage) fetch.answerEmptyWhileBusy();
        if constexpr (!L::rules.busyLine.empty()) debugLog(L::rules.busyLine);
    }

    void onReply(const Fetch& fetch, const FetchTicket& ticket, std::optional<std::string> data,
                 const std::optional<PalveroException>& error) {
        const std::optional<std::string> body = fetch.replyBody(state_, ticket, std::move(data), error);
        if (!body) return;
        const ListReply reply(*body);
        // The page the service says it answered, once the paging record was read.
        std::optional<std::int64_t> current;
        auto readRecord = [&]() -> bool {
            auto record = reply.pagingRecord<typename L::PagingRecord>();
            if (!record.value) {
                fetch.fail(state_, record.error);
                return false;
            }
            current = record.value->meta.pagination.currentPage;
            return true;
        };

        if constexpr (L::rules.pagingRecord == PagingRecordAt::beforeList)
            if (!readRecord()) return;
        auto list = reply.dataList();
        if (!list.value) return fetch.fail(state_, list.error);
        auto page = readPage<Entity>(*list.value, &L::read);
        if constexpr (L::rules.cache == CacheWrite::asRead)
            if (!page.entities.empty()) L::store(page.entities);
        if (page.refused) return fetch.fail(state_, page.error);
        if constexpr (L::rules.emptyPage == EmptyPage::keepsPosition)
            if (page.entities.empty()) return fetch.deliver(state_, {});
        if (!current && !readRecord()) return;
        if constexpr (L::rules.cache == CacheWrite::wholePage) L::store(page.entities);

        const bool shortPage = static_cast<std::int64_t>(page.entities.size()) < query_.limit;
        fetch.deliver(state_, page.entities,
                      [at = *current, ends = L::rules.endsAtShortPage && shortPage](PagePosition& p) {
                          advancePast(p, at);
                          if (ends) p.hasMore = false;
                      });
    }

    const typename L::Query query_;
    PagingState state_;
};

}  // namespace palvero::detail
