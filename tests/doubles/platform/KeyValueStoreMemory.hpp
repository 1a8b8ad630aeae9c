// A user-defaults suite held in memory (unit tests).
#pragma once

#include <map>
#include <mutex>

#include "platform/KeyValueStore.hpp"

namespace palvero::platform {

/// A suite in memory only (unit tests).
class InMemoryKeyValueStore final : public KeyValueStore {
  public:
    std::optional<Json> value(std::string_view key) const override;
    bool setValue(std::string_view key, Json value) override;
    bool removeValues(const std::vector<std::string>& keys) override;
    std::vector<std::string> keys() const override;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Json, std::less<>> values_;
};

/// Installs an opener of in-memory suites that live until the next reset.
void useInMemoryKeyValueSuites();

}  // namespace palvero::platform
