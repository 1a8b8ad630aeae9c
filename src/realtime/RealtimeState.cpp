// The realtime channel's process-wide values.
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

void RealtimeState::reset() {
    RealtimeValues old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(values_, RealtimeValues{});
        values_.reconnectEpoch = old.reconnectEpoch + 1;
        values_.sessionEpoch = old.sessionEpoch + 1;
    }
    for (auto* timer : {&old.pingTimer, &old.reconnectTimer, &old.pollingTimer, &old.realtimeReconnectTimer})
        if (*timer) (*timer)->invalidate();
}

RealtimeState& realtimeState() {
    static RealtimeState state;
    return state;
}

std::uint64_t currentSessionEpoch() {
    return realtimeState().read([](const RealtimeValues& v) { return v.sessionEpoch; });
}

}  // namespace palvero::detail
