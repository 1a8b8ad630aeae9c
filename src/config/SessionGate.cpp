// The session gate: one counter of sessions, and the lock that orders a session's end against the
// writes of the work that belongs to it.
#include "config/SessionGate.hpp"

#include <mutex>

#include "config/ConfigLayer.hpp"

namespace palvero::detail {

namespace {
SessionCounter& sessions() {
    return configLayer().sessions;
}
}  // namespace

SessionTicket SessionTicket::current() {
    return SessionTicket(sessions().number.load(std::memory_order_acquire));
}

bool SessionTicket::holds() const {
    return number_ != 0 && number_ == sessions().number.load(std::memory_order_acquire);
}

std::unique_lock<std::mutex> SessionTicket::lockEnding() {
    return std::unique_lock(sessions().ending);
}

void endSession() {
    auto& s = sessions();
    std::lock_guard lock(s.ending);
    s.number.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace palvero::detail
