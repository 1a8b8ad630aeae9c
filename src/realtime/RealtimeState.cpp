// The realtime channel's process-wide values.
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

void RealtimeState::reset() {
    RealtimeValues old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(values_, RealtimeValues{});
    }
    if (old.pingTimer) old.pingTimer->invalidate();
    if (old.reconnectTimer) old.reconnectTimer->invalidate();
}

RealtimeState& realtimeState() {
    static RealtimeState state;
    return state;
}

}  // namespace palvero::detail
