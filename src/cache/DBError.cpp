// Debug rendering of the cache's error value.
#include "cache/DBError.hpp"

namespace palvero::detail {

std::string DBError::debugText() const {
    return "DBError(sqliteMsg: \"" + sqliteMsg_ + "\", sqliteError: " + std::to_string(sqliteError_) + ")";
}

}  // namespace palvero::detail
