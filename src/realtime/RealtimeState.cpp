// The realtime channel's process-wide values.
#include "realtime/RealtimeState.hpp"

#include "realtime/RealtimeLayer.hpp"

namespace palvero::detail {

void RealtimeState::reset() {
    RealtimeValues old = update([](RealtimeValues& v) {
        RealtimeValues previous = std::exchange(v, RealtimeValues{});
        v.reconnectEpoch = previous.reconnectEpoch + 1;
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

}  // namespace palvero::detail
