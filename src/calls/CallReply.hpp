// The reading of a "/calls" reply into the call it reports.
#pragma once

#include <optional>
#include <string>

#include "rest/CallReplies.hpp"

namespace palvero::detail {

/// The call of the reply for `onSuccess`; any failure to `onError` (the request's exception, or the
/// reader's, or "ERROR_JSON_EXCEPTION" when the reply holds no call).
void callFromReply(const std::optional<std::string>& data, const std::optional<PalveroException>& error,
                   const CallErrorCallback& onError, const CallCallback& onSuccess);

}  // namespace palvero::detail
