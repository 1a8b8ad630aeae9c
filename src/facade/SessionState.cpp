// The facade's session values and the login guard.
#include "facade/SessionState.hpp"

#include <vector>

#include "config/Settings.hpp"
#include "palvero/model/User.hpp"

namespace palvero::detail {

void SessionState::invalidateTimers() {
    std::vector<std::shared_ptr<platform::Timer>> timers;
    {
        std::lock_guard lock(mutex_);
        for (auto* slot : {&values_.pingTimer, &values_.pollingTimer, &values_.realtimeReconnectTimer})
            if (*slot) timers.push_back(std::exchange(*slot, nullptr));
    }
    for (auto& timer : timers)
        if (timer->isValid()) timer->invalidate();
}

void SessionState::reset() {
    invalidateTimers();
    std::lock_guard lock(mutex_);
    values_ = SessionValues{};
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
