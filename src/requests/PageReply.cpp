// The shared reply steps of the paged list requests.
#include "requests/PageReply.hpp"

#include <limits>
#include <utility>

namespace palvero::detail {

// Parses a list reply's body once and answers from that one value, and supplies the page step and
// the session error used when a fetch ends. A failed parse is kept as text and becomes an
// exception only when a reader asks.
ListReply::ListReply(std::string_view body) : parsed_(parseJsonText(body, &parseFailure_)) {}

Result<const Json*> ListReply::dataList() const {
    using R = Result<const Json*>;
    // The same answers as parseResponseData, from the value parsed once.
    if (!parsed_) return R::failure(exceptionFromError(parseFailure_));
    if (!parsed_->is_object()) return R::failure("ERROR_JSON_EXCEPTION", "The provided JSON is not valid.");
    auto data = parsed_->find("data");
    if (data == parsed_->end() || !data->is_array()) return R::success(nullptr);
    // One item that is not an object turns the whole list into null without an error; an empty
    // array passes.
    for (const Json& item : *data)
        if (!item.is_object()) return R::success(nullptr);
    return R::success(&*data);
}

Result<Json*> ListReply::dataList() {
    Result<const Json*> list = std::as_const(*this).dataList();
    // The cast only restores access the caller has already: this overload runs on a reply that is
    // not const.
    return {const_cast<Json*>(list.value), std::move(list.error)};
}

void advancePast(PagePosition& position, std::int64_t currentPage) {
    if (currentPage == std::numeric_limits<std::int64_t>::max()) {
        position.hasMore = false;
        return;
    }
    position.nextPage = currentPage + 1;
}

PalveroException sessionEndedError() {
    return PalveroException("ERROR_USER_NOT_LOGGED_IN",
                            "Please log in to Palvero before calling this method");
}

}  // namespace palvero::detail
