// The secure store (the keychain's stand-in): texts under text keys, kept apart from the suites.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace palvero::platform {

/// What a look-up found. `failed` means the store could not answer (locked, unreachable, unreadable):
/// the value may well exist, so a caller must not take it for absent.
struct SecureRead {
    enum class Status { present, absent, failed };
    Status status = Status::absent;
    std::string value;  ///< the text when present

    bool present() const noexcept { return status == Status::present; }
    bool absent() const noexcept { return status == Status::absent; }
    bool failed() const noexcept { return status == Status::failed; }
};

class SecureStore {
  public:
    virtual ~SecureStore() = default;
    /// Looks up the item named `key`.
    virtual SecureRead get(std::string_view key) = 0;
    /// Stores `value` under `key`. False on failure, which leaves the item as it was.
    virtual bool set(std::string_view key, std::string_view value) = 0;
    /// Stores `value` under `key` like `set` and hands the outcome to `done`: at once here; a store
    /// that writes on a worker hands it to the event loop once the write is done.
    virtual void setThen(std::string_view key, std::string_view value, const std::function<void(bool)>& done) {
        done(set(key, value));
    }
    /// Removes the item; a missing item is no failure. False on failure, which leaves the item.
    virtual bool remove(std::string_view key) = 0;
    /// Removes the item like `remove` and hands the outcome to `done`, as `setThen` does.
    virtual void removeThen(std::string_view key, const std::function<void(bool)>& done) { done(remove(key)); }
    /// Hands `done` whether the last write or removal of each of `keys` asked for before this call
    /// was kept. Here every write answered its outcome when it was made, so this answers true at once;
    /// a store that writes on a worker answers once those writes have run.
    virtual void afterWritesThen(const std::vector<std::string_view>& keys, const std::function<void(bool)>& done) {
        (void)keys;
        done(true);
    }
    /// Asks for `keys` to be read ahead, so that later reads answer without waiting; a store that
    /// answers at once anyway does nothing.
    virtual void prefetch(const std::vector<std::string_view>& keys) { (void)keys; }
    /// Whether an operation may still wait on a keyring that does not answer (a Secret Service whose
    /// daemon hangs). A store that knows it asks only files or memory answers false; the default, for
    /// one that cannot tell, is true. Cheap, and asked on the thread that runs the operations.
    virtual bool mayWaitOnKeyring() const noexcept { return true; }
    /// A short name of the backend for diagnostics ("libsecret", "files", "memory").
    virtual std::string_view backendName() const noexcept = 0;
};

/// The store the library uses, made at first use: a SecureStoreWorker over the chosen backend (the
/// Secret Service when the session bus offers one with an unlocked default collection, else files of
/// mode 0600 in "<library data folder>/secure"), with the other backend behind it (FallbackSecureStore).
/// The choice is made on the worker. "secure/.keyring" records whether this install has put items in
/// the Secret Service ("used", written before the first item goes there) or, for an install whose
/// first start found no Secret Service, not ("unused"); without a record it may have.
std::shared_ptr<SecureStore> secureStore();
/// The store `secureStore()` makes, for the host app `bundleId` and its data folder `dataFolder`:
/// `deadline` bounds the backend check, each keyring operation and each wait on the worker, and a
/// failure after `slowFailure` counts as a keyring that does not answer (tests pass short ones).
std::shared_ptr<SecureStore> makeSecureStore(std::string bundleId, std::filesystem::path dataFolder,
                                             std::chrono::milliseconds slowFailure,
                                             std::chrono::milliseconds deadline);
/// Installs the store to use (tests); null goes back to choosing at the next use.
void setSecureStore(std::shared_ptr<SecureStore> store);
/// Stops the worker of the store the library uses, giving what is queued at most one operation
/// deadline, and answers the keys whose writes or removals it could not keep (shutdown, exit). The
/// next use starts a new one.
std::vector<std::string> stopSecureStore();

}  // namespace palvero::platform
