// The page-size check of the list requests.
#include "requests/PageLimit.hpp"

#include <string>

namespace palvero::detail {

// Tests a page size against both bounds; with a `max` of 100, 101 is refused as exceeded, 0 as
// invalid, and 1 to 100 give no error.
std::optional<PalveroException> PageLimit::check(std::int64_t limit) const {
    if (limit > max) return limitExceeded(max);
    if (limit < 1) return PalveroException("ERROR_INVALID_LIMIT", std::string(invalidText));
    return std::nullopt;
}

PalveroException limitExceeded(std::int64_t max) {
    return PalveroException("ERROR_LIMIT_EXCEEDED", "Limit Exceeded Max limit of " + std::to_string(max));
}

}  // namespace palvero::detail
