// Where a paged list request stands and whether a fetch of it is running. The host's threads start
// fetches and the event loop ends them, so every change is one step under the state's own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "config/SessionGate.hpp"

namespace palvero::detail {

/// The position of a paged request: a page number, or start points for the requests paged by cursor.
struct PagePosition {
    /// The page the next fetch asks for; 0 names no page (the service answers its first).
    std::int64_t nextPage = 0;
    /// False once the list has ended: later fetches answer an empty page without asking the service.
    bool hasMore = true;
    /// Start point by message id; 0 is none.
    std::int64_t messageId = 0;
    /// Start point by sent time; 0 is none.
    std::int64_t timeStamp = 0;

    friend bool operator==(const PagePosition&, const PagePosition&) = default;
};

/// A fetch that found its request idle and made it busy: the position it started from, and the
/// session it was sent in (its reply must not reach a later session).
struct FetchTicket {
    PagePosition position;
    SessionTicket session = SessionTicket::ended();
};

/// Idle or busy, and the position. The position only changes when a fetch ends, in the same step
/// that makes the request idle again, so a fetch always starts from the position the last one left.
class PagingState {
  public:
    enum class Phase { idle, busy };

    explicit PagingState(PagePosition start = {});
    PagingState(const PagingState&) = delete;
    PagingState& operator=(const PagingState&) = delete;

    /// Idle to busy in one step, returning the position at that moment; none when a fetch is
    /// running already (then nothing changes). Two threads can never both start one.
    std::optional<FetchTicket> tryStart();
    /// Busy to idle; the position stays.
    void finish();
    /// Changes the position with `change` and goes idle, in one step. `change` runs under the lock:
    /// it must not call out of the library.
    void finish(const std::function<void(PagePosition&)>& change);

    /// Whether the reply of `ticket` belongs to the session that is running now.
    static bool isCurrentSession(const FetchTicket& ticket);

    Phase phase() const;
    PagePosition position() const;

  private:
    mutable std::mutex mutex_;
    Phase phase_ = Phase::idle;
    PagePosition position_;
};

}  // namespace palvero::detail
