// The passage between simdjson's elements and JsonView, for the sources that include simdjson.
#pragma once

#include <simdjson.h>

#include <bit>

#include "model/JsonView.hpp"

namespace palvero::detail {

static_assert(sizeof(simdjson::dom::element) == sizeof(JsonView::Element) &&
              std::is_trivially_copyable_v<simdjson::dom::element>);

inline JsonView viewOf(simdjson::dom::element element) noexcept {
    return JsonView::ofElement(std::bit_cast<JsonView::Element>(element));
}

inline simdjson::dom::element elementOf(JsonView::Element element) noexcept {
    return std::bit_cast<simdjson::dom::element>(element);
}

}  // namespace palvero::detail
