// The facade's own process-wide session values (logged-in user in memory, settings in memory, the
// heartbeat's timer, the source values) and the login guard. The realtime layer keeps the values of
// the link (status, latest message id, polling and reconnect timers) in its own state. Host-app threads
// and the event loop both reach them, so they live behind a mutex or in atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "config/SessionGate.hpp"
#include "platform/EventLoop.hpp"
#include "platform/Guarded.hpp"

namespace palvero {
class User;
}

namespace palvero::detail {

class Settings;

struct SessionValues {
    bool isInitialised = false;
    /// The logged-in user held in memory; null when none is held.
    std::shared_ptr<User> cachedLoggedInUser;
    /// The service's settings held in memory; null when none are held.
    std::shared_ptr<Settings> cachedSettings;
    std::string sourceResource;
    std::string sourcePlatform;
    std::string sourceLanguage;
    /// The heartbeat's timer; null: never scheduled.
    std::shared_ptr<platform::Timer> pingTimer;
    /// Resets for stale settings since the service last accepted a heartbeat, and the loop time of
    /// the last one: a service that keeps calling the settings stale is not answered without pause.
    int staleSettingsResets = 0;
    std::optional<std::int64_t> lastStaleSettingsResetAt;
};

class SessionState : public Guarded<SessionValues> {
  public:
    std::shared_ptr<User> cachedLoggedInUser() const {
        return read([](const SessionValues& v) { return v.cachedLoggedInUser; });
    }
    void setCachedLoggedInUser(std::shared_ptr<User> user) {
        update([&](SessionValues& v) { v.cachedLoggedInUser = std::move(user); });
    }

    /// Back to the start values, stopping the heartbeat first. `keep` may copy what is to stay from
    /// the values that end into the fresh ones.
    void reset(const std::function<void(const SessionValues& ended, SessionValues& fresh)>& keep = {});
};

/// The one instance for the process.
SessionState& sessionState();

/// The login that runs, from its first request to its end: at most one at a time. Taking it is one
/// step under a lock, so two threads that log in at once cannot both send. A login belongs to the
/// session it started in: once that session ends (a logout, also one made while the login runs) the
/// login has ended too, the guard is free and the login's later replies store nothing. Each login
/// started has a number of its own, which its replies carry.
class LoginGuard {
  public:
    /// Starts a login; none while another one runs.
    std::optional<std::uint64_t> tryAcquire() {
        std::lock_guard lock(mutex_);
        if (runsLocked()) return std::nullopt;
        return startLocked();
    }
    /// Starts the session reset's re-login, whatever runs.
    std::uint64_t force() {
        std::lock_guard lock(mutex_);
        return startLocked();
    }
    /// True while `login` runs: it holds the guard and the session it started in has not ended.
    bool holds(std::uint64_t login) const {
        std::lock_guard lock(mutex_);
        return running_ == login && session_.holds();
    }
    /// The session `login` started in, or an ended one when `login` no longer runs.
    SessionTicket sessionOf(std::uint64_t login) const {
        std::lock_guard lock(mutex_);
        return running_ == login ? session_ : SessionTicket::ended();
    }
    /// Ends `login`; the guard of a login started since stays.
    void release(std::uint64_t login) {
        std::lock_guard lock(mutex_);
        if (running_ == login) running_.reset();
    }
    /// Frees the guard whatever holds it (shutdown, tests).
    void release() {
        std::lock_guard lock(mutex_);
        running_.reset();
    }
    /// True while a login runs.
    bool isSet() const {
        std::lock_guard lock(mutex_);
        return runsLocked();
    }

  private:
    bool runsLocked() const { return running_ && session_.holds(); }
    std::uint64_t startLocked() {
        running_ = ++started_;
        session_ = SessionTicket::current();
        return *running_;
    }

    mutable std::mutex mutex_;
    std::optional<std::uint64_t> running_;  ///< the number of the login that holds the guard
    SessionTicket session_ = SessionTicket::ended();
    std::uint64_t started_ = 0;
};

LoginGuard& loginGuard();

/// Resets the facade's session values and the login guard (tests only).
void resetFacadeState();

}  // namespace palvero::detail
