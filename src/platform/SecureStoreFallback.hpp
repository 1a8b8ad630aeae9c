// The secure store of a start-up, with the backend another start-up may have chosen behind it.
#pragma once

#include <atomic>
#include <memory>

#include "platform/SecureStore.hpp"

namespace palvero::platform {

/// Which backend serves is chosen at each start (the Secret Service when it is usable, else files), so
/// the items of an earlier start may sit in the other one. What the chosen backend does not hold is
/// looked up in the other and, when found there, moved into the chosen one. Writes and removals also
/// clear the other's copy, so that a value removed here cannot come back from there. Once the other
/// backend cannot answer a look-up (no Secret Service, a locked keyring), it is not asked again.
class FallbackSecureStore final : public SecureStore {
  public:
    FallbackSecureStore(std::shared_ptr<SecureStore> chosen, std::shared_ptr<SecureStore> other)
        : chosen_(std::move(chosen)), other_(std::move(other)) {}

    SecureRead get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;
    std::string_view backendName() const noexcept override { return chosen_->backendName(); }

  private:
    const std::shared_ptr<SecureStore> chosen_;
    const std::shared_ptr<SecureStore> other_;
    std::atomic<bool> otherUnavailable_{false};
};

}  // namespace palvero::platform
