// The secure store in memory (unit tests), with a switch that makes every operation fail.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "platform/SecureStore.hpp"

namespace palvero::platform {

class InMemorySecureStore final : public SecureStore {
  public:
    SecureRead get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;
    std::string_view backendName() const noexcept override { return "memory"; }

    /// While failing, every operation fails and changes nothing (a locked or unreachable store).
    void setFailing(bool failing) noexcept { failing_ = failing; }

  private:
    std::atomic<bool> failing_{false};
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace palvero::platform
