// The secure store on the Secret Service of the session bus (GNOME Keyring, KWallet), through libsecret.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/SecureStore.hpp"

namespace palvero::platform {

/// Items live in the service's default collection, one per key, told apart by the attributes
/// "application" (the host app's bundle id) and "key". The library never asks the service to unlock
/// anything (that would show a prompt): a missing or locked default collection makes every operation
/// fail, since the service then answers look-ups with nothing, as if no item existed.
/// Each answer the service gave (and each change it took) is remembered, so that a key is fetched over
/// the bus once: the items are this application's own and nothing else writes them. Every operation
/// has a deadline: a service that does not answer in time makes it fail rather than hang.
class LibsecretSecureStore final : public SecureStore {
  public:
    /// The longest one operation may wait on the bus.
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

    /// A store for the given application attribute; it reaches the service at its first operation.
    explicit LibsecretSecureStore(std::string application, std::chrono::milliseconds timeout = kDefaultTimeout);
    ~LibsecretSecureStore() override;

    SecureRead get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;
    std::string_view backendName() const noexcept override { return "libsecret"; }

    /// What a check of the service found: `unanswered` when the bus or the service gave no answer
    /// within the check's timeout (a keyring that hangs), `unusable` for any other reason not to use it.
    enum class Availability { usable, unusable, unanswered };
    /// Usable when a session bus is there (named in the environment, or $XDG_RUNTIME_DIR/bus) and its
    /// Secret Service has an unlocked default collection. Never starts a bus of its own, never prompts.
    static Availability availability(std::chrono::milliseconds timeout = kDefaultTimeout);
    /// True when `availability` answers usable.
    static bool isUsable(std::chrono::milliseconds timeout = kDefaultTimeout) {
        return availability(timeout) == Availability::usable;
    }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>, std::less<>> known_;  // value, or known absent
};

}  // namespace palvero::platform
