// The secure store (the keychain's stand-in): texts under text keys, kept apart from the suites.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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
    /// Removes the item; a missing item is no failure. False on failure, which leaves the item.
    virtual bool remove(std::string_view key) = 0;
    /// A short name of the backend for diagnostics ("libsecret", "files", "memory").
    virtual std::string_view backendName() const noexcept = 0;
};

/// The store the library uses, chosen at first use: the Secret Service when the session bus offers one
/// with an unlocked default collection, else files of mode 0600 in "<library data folder>/secure"; the
/// other backend is read through when the chosen one holds nothing (FallbackSecureStore).
std::shared_ptr<SecureStore> secureStore();
/// Installs the store to use (tests); null goes back to choosing at the next use.
void setSecureStore(std::shared_ptr<SecureStore> store);

}  // namespace palvero::platform
