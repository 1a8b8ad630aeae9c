// The idle/busy switch and the position of a paged request.
#include "requests/PagingState.hpp"

#include "config/SessionGate.hpp"

namespace palvero::detail {

PagingState::PagingState(PagePosition start) : position_(start) {}

std::optional<FetchTicket> PagingState::tryStart() {
    // Read before the lock: a session that ends between the two reads only makes the reply be
    // dropped, which is what an ended session asks for.
    const SessionTicket session = SessionTicket::current();
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::busy) return std::nullopt;
    phase_ = Phase::busy;
    return FetchTicket{position_, session};
}

void PagingState::finish() {
    std::lock_guard lock(mutex_);
    phase_ = Phase::idle;
}

void PagingState::finish(const std::function<void(PagePosition&)>& change) {
    std::lock_guard lock(mutex_);
    if (change) change(position_);
    phase_ = Phase::idle;
}

bool PagingState::isCurrentSession(const FetchTicket& ticket) {
    return ticket.session.holds();
}

PagingState::Phase PagingState::phase() const {
    std::lock_guard lock(mutex_);
    return phase_;
}

PagePosition PagingState::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

}  // namespace palvero::detail
