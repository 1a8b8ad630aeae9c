// Connects the call view's side to the call state and the call-token requests.
#pragma once

#include <optional>

#include "palvero/PalveroException.hpp"

namespace palvero::detail {

/// Installs the call-session controller as the call state's call view side and as the handler of the
/// call-token replies. Idempotent; every call view operation runs it first.
void installCallView();

/// Why no call view can start, in the words the host app hears ("Framework Not there"); none when
/// the calls library is at hand. Looks for it now when it is not loaded yet.
std::optional<PalveroException> callsFrameworkProblem();

}  // namespace palvero::detail
