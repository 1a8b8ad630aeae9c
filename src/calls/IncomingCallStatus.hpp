// What a call message from the other party (accepted, rejected, busy, cancelled, ended, unanswered)
// does to the active call and which call-delegate method hears of it.
#pragma once

#include <memory>

namespace palvero {
class Call;
}

namespace palvero::detail {

/// Handles one call message whose status is not initiated. Runs on the event loop.
void checkCallStatusBy(const std::shared_ptr<Call>& call);

}  // namespace palvero::detail
