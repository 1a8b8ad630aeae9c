// The steps that the replies of every paged list request share: the weak hold of the request, the
// reading of the "data" list into entities, and the move to the page after the one the service named.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/JsonHelpers.hpp"
#include "model/RecordReader.hpp"
#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"
#include "requests/PagingState.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::detail {

/// The debug line of a fetch refused because one is running (users, groups, members).
inline constexpr std::string_view kFetchNextBusyLine =
    "BLOCK:- Fetch NEXT function ERROR:- The Request is in progress.";
/// The same for the blocked-users list.
inline constexpr std::string_view kFetchBlockedBusyLine =
    "BLOCK:- Fetch Blocked User function ERROR:- The Request is in progress.";

/// A REST completion that holds `owner` weakly and hands the reply to `handle(owner&, data, error)`.
/// Once the host has let go of the request the reply does nothing at all.
template <class T, class F>
RestCompletion weakReply(const std::shared_ptr<T>& owner, F handle) {
    return [weak = std::weak_ptr<T>(owner), handle = std::move(handle)](
               std::optional<std::string> data, std::optional<PalveroException> error) mutable {
        if (auto self = weak.lock()) handle(*self, std::move(data), std::move(error));
    };
}

/// A list reply's body, parsed once for both its "data" list and its paging record.
class ListReply {
  public:
    explicit ListReply(std::string_view body);

    /// The "data" list when it is a list of objects (it lives as long as this reply). Otherwise
    /// null, with the error that reading gave: none when the body was a JSON object without such a list.
    Result<const Json*> dataList() const;
    /// The same list, for a reader that moves each object into the entity it makes (the paging record
    /// stays readable: it lies outside the list).
    Result<Json*> dataList();

    /// The whole body as parsed, for replies that read more than the data list and the paging record
    /// (null when the body is not JSON).
    const Json* parsed() const { return parsed_ ? &*parsed_ : nullptr; }

    /// The paging record `M` (`Meta`, `ConversationInfo::Meta`) read from the whole body, or
    /// "ERROR_JSON_EXCEPTION" with the reason it could not be read.
    template <class M>
    Result<std::optional<M>> pagingRecord() const {
        if (!parsed_) return Result<std::optional<M>>::failure(exceptionFromError(parseFailure_));
        std::string failure;
        std::optional<M> record = RecordReader::read<M>(*parsed_, &failure);
        if (!record) return Result<std::optional<M>>::failure(exceptionFromError(failure));
        return Result<std::optional<M>>::success(std::move(record));
    }

  private:
    // Declared first: the parse of parsed_ writes its failure here.
    std::string parseFailure_;
    std::optional<Json> parsed_;
};

/// The entities read from a "data" list, in order, up to the first object the reader refused.
template <class E>
struct PageRead {
    std::vector<std::shared_ptr<E>> entities;
    /// Set when an object was refused; `error` is then the reader's (possibly none).
    bool refused = false;
    std::optional<PalveroException> error;
};

/// Reads each object of `list` with `reader` (a `Result<std::shared_ptr<E>>(const Json&)`, or taking
/// `Json&` when `list` is not const and the reader keeps the object), stopping at the first one that
/// yields no entity.
template <class E, class List, class Reader>
PageRead<E> readPage(List&& list, Reader&& reader) {
    PageRead<E> page;
    page.entities.reserve(list.size());
    for (auto& object : list) {
        Result<std::shared_ptr<E>> read = reader(object);
        if (!read.value) {
            page.refused = true;
            page.error = std::move(read.error);
            return page;
        }
        page.entities.push_back(std::move(read.value));
    }
    return page;
}

/// Moves `position` to the page after `currentPage`, the page the service said it answered. At the
/// top of the integer range no page follows: the list ends there instead of wrapping round.
void advancePast(PagePosition& position, std::int64_t currentPage);

/// The error of a reply that arrives after the session that asked for it has ended.
PalveroException sessionEndedError();

}  // namespace palvero::detail
