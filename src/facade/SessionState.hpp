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

/// Keeps a second login from being sent while one is running. Taking it is one step under a lock, so
/// two threads that log in at once cannot both send. It also counts the logins started, so that the
/// reply of a logout sent before a login started cannot release that login's guard.
class LoginGuard {
  public:
    /// Sets the guard; false when it was set already.
    bool tryAcquire() {
        std::lock_guard lock(mutex_);
        if (set_) return false;
        set_ = true;
        ++started_;
        return true;
    }
    /// Sets the guard whatever it held (the session reset's re-login).
    void force() {
        std::lock_guard lock(mutex_);
        set_ = true;
        ++started_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    bool isSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }
    /// How many logins set the guard so far.
    std::uint64_t loginsStarted() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    /// Releases the guard unless a login set it after `loginsStarted` answered `startedBefore`.
    void releaseUnlessStartedSince(std::uint64_t startedBefore) {
        std::lock_guard lock(mutex_);
        if (started_ == startedBefore) set_ = false;
    }

  private:
    mutable std::mutex mutex_;
    bool set_ = false;
    std::uint64_t started_ = 0;
};

LoginGuard& loginGuard();

/// Resets the facade's session values and the login guard (tests only).
void resetFacadeState();

}  // namespace palvero::detail
