// Which session asynchronous work belongs to. A session runs until a logout, a session reset, a
// shutdown or a logout that ends a login under way; the next one starts there. A frame belongs to the
// session in which it was read off the socket, a reply to the one in which its request was made, a
// polled batch to the one of its poll, a timer to the one that started it. Each takes a ticket then,
// and nothing of it reaches a delegate, the stored state or the cache once the ticket no longer holds.
#pragma once

#include <cstdint>
#include <mutex>

namespace palvero::detail {

class SessionTicket {
  public:
    /// The ticket of the session that runs now.
    static SessionTicket current();
    /// A ticket that never holds (work that belongs to no session).
    static SessionTicket ended() { return SessionTicket(0); }

    /// True while the session of the ticket runs.
    bool holds() const;
    /// Runs `store` only while the session of the ticket runs, as one step against endSession(): a
    /// session that ends on another thread meanwhile ends before or after the whole of it, so what
    /// `store` writes is either cleared by that end or never written. Answers whether it ran.
    /// `store` writes stored state; it must not call out of the library nor end a session.
    template <class Store>
    bool whileHolds(Store&& store) const {
        const std::unique_lock lock = lockEnding();
        if (!holds()) return false;
        store();
        return true;
    }

    friend bool operator==(const SessionTicket&, const SessionTicket&) = default;

  private:
    explicit SessionTicket(std::uint64_t number) : number_(number) {}
    static std::unique_lock<std::mutex> lockEnding();
    std::uint64_t number_;
};

/// Ends the session that runs now: every ticket taken in it stops holding.
void endSession();

}  // namespace palvero::detail
