// The page-size check that every paged list request makes before it asks for a page.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "palvero/PalveroException.hpp"

namespace palvero::detail {

/// The text of "ERROR_INVALID_LIMIT" of most list requests.
inline constexpr std::string_view kNegativeLimitText =
    "The parameter specifies an invalid negative number. Its value should be a positive number.";

/// The sizes a request accepts (1 to `max`) and its text for a size below 1.
struct PageLimit {
    std::int64_t max = 100;
    std::string_view invalidText = kNegativeLimitText;

    /// "ERROR_LIMIT_EXCEEDED" above `max`, "ERROR_INVALID_LIMIT" below 1, none for a size it accepts.
    std::optional<PalveroException> check(std::int64_t limit) const;
};

/// "ERROR_LIMIT_EXCEEDED" with "Limit Exceeded Max limit of <max>".
PalveroException limitExceeded(std::int64_t max);

}  // namespace palvero::detail
