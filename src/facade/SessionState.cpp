// The facade's session values and the login guard.
#include "facade/SessionState.hpp"

#include "config/Settings.hpp"
#include "facade/Runtime.hpp"
#include "palvero/model/User.hpp"

namespace palvero::detail {

// Resets the session values and the login guard, which both live in the one Runtime. Fresh values
// go in within a single update, and the old heartbeat is invalidated after it returns.
void SessionState::reset(const std::function<void(const SessionValues& ended, SessionValues& fresh)>& keep) {
    std::shared_ptr<platform::Timer> heartbeat = update([&](SessionValues& v) {
        // Taken out before keep runs, so keep finds a null timer and cannot carry the heartbeat
        // over.
        auto timer = std::exchange(v.pingTimer, nullptr);
        SessionValues fresh;
        if (keep) keep(v, fresh);
        v = std::move(fresh);
        return timer;
    });
    if (heartbeat) heartbeat->invalidate();
}

SessionState& sessionState() {
    return Runtime::instance().session;
}

LoginGuard& loginGuard() {
    return Runtime::instance().loginGuard;
}

void resetFacadeState() {
    sessionState().reset();
    loginGuard().release();
}

}  // namespace palvero::detail
