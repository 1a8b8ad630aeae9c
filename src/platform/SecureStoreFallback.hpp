// The secure store of a start-up: the Secret Service and the file-backed items, one of them serving.
#pragma once

#include <atomic>
#include <memory>

#include "platform/SecureStore.hpp"

namespace palvero::platform {

/// Which backend serves is chosen at each start (the keyring when it is usable, else the files), so
/// the items of an earlier start may sit in the other one. The files can always be reached and the
/// keyring not, which gives the two rules this store keeps:
/// - A copy in the files is the newest one: a write while the keyring serves clears the files' copy
///   (or fails), a write while the files serve cannot always clear the keyring's.
/// - An item is absent only when every backend that may hold it says so. The keyring may hold items
///   unless this install is known never to have put any there; while it cannot answer (locked, no
///   session bus, hung), an item the files lack is `failed`: the store cannot tell.
/// An item found in the backend that does not serve is moved into the one that does. Once the keyring
/// has failed an operation while the files serve, or did not answer the check that chose them, it is
/// not asked again: every operation is then the files' alone, and none waits on the keyring.
class FallbackSecureStore final : public SecureStore {
  public:
    struct Choice {
        /// The keyring serves this start (it was usable when the store was made).
        bool keyringServes = false;
        /// This install may have put items in the keyring (always true when it serves).
        bool keyringMayHold = true;
        /// The keyring answered the check (always true when it serves); false when the check gave up
        /// at its deadline, a keyring that hangs.
        bool keyringAnswered = true;
    };

    FallbackSecureStore(std::shared_ptr<SecureStore> keyring, std::shared_ptr<SecureStore> files, Choice choice)
        : keyring_(std::move(keyring)), files_(std::move(files)), choice_(choice),
          keyringUnavailable_(!choice.keyringServes && !choice.keyringAnswered) {}

    SecureRead get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;
    /// False once only the files are asked: they serve and the keyring holds nothing of this install,
    /// or is not asked again.
    bool mayWaitOnKeyring() const noexcept override {
        return choice_.keyringServes || (choice_.keyringMayHold && !keyringUnavailable_);
    }
    std::string_view backendName() const noexcept override {
        return choice_.keyringServes ? keyring_->backendName() : files_->backendName();
    }

  private:
    SecureRead getWithKeyringServing(std::string_view key);
    SecureRead getWithFilesServing(std::string_view key);
    // The keyring's removal of `key` while the files serve: true when the keyring holds no copy.
    bool keyringCleared(std::string_view key);

    const std::shared_ptr<SecureStore> keyring_;
    const std::shared_ptr<SecureStore> files_;
    const Choice choice_;
    std::atomic<bool> keyringUnavailable_{false};
};

}  // namespace palvero::platform
