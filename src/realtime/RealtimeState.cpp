// The realtime channel's process-wide values.
#include "realtime/RealtimeState.hpp"

#include "realtime/RealtimeLayer.hpp"

namespace palvero::detail {

void RealtimeState::reset() {
    RealtimeValues old = update([](RealtimeValues& v) {
        RealtimeValues previous = std::exchange(v, RealtimeValues{});
        v.reconnectEpoch = previous.reconnectEpoch + 1;
        v.sessionEpoch = previous.sessionEpoch + 1;
        return previous;
    });
    // Invalidated outside the lock: a timer's invalidation may reach into the event loop.
    for (auto* timer : {&old.pingTimer, &old.reconnectTimer, &old.pollingTimer, &old.realtimeReconnectTimer,
                        &old.pacedReconnectTimer})
        if (*timer) (*timer)->invalidate();
}

RealtimeState& realtimeState() {
    return realtimeLayer().state;
}

std::uint64_t currentSessionEpoch() {
    return realtimeState().read([](const RealtimeValues& v) { return v.sessionEpoch; });
}

}  // namespace palvero::detail
