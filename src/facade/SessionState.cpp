// The facade's session values and the login guard.
#include "facade/SessionState.hpp"

#include "config/Settings.hpp"
#include "palvero/model/User.hpp"

namespace palvero::detail {

void SessionState::reset() {
    std::shared_ptr<platform::Timer> heartbeat = update([](SessionValues& v) {
        auto timer = std::exchange(v.pingTimer, nullptr);
        v = SessionValues{};
        return timer;
    });
    if (heartbeat) heartbeat->invalidate();
}

SessionState& sessionState() {
    static SessionState state;
    return state;
}

LoginGuard& loginGuard() {
    static LoginGuard guard;
    return guard;
}

void resetFacadeState() {
    sessionState().reset();
    loginGuard().release();
}

}  // namespace palvero::detail
