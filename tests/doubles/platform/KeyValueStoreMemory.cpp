// The in-memory suite.
#include "platform/KeyValueStoreMemory.hpp"

namespace palvero::platform {

std::optional<Json> InMemoryKeyValueStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool InMemoryKeyValueStore::setValue(std::string_view key, Json value) {
    // A refused value leaves any earlier value under the key in place.
    if (!isStorable(value)) return false;
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return true;
}

bool InMemoryKeyValueStore::removeValues(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    // Erasing a key that is not there does nothing, so unknown or repeated keys still count as
    // success.
    for (const auto& key : keys) values_.erase(key);
    return true;
}

std::vector<std::string> InMemoryKeyValueStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [key, _] : values_) out.push_back(key);
    return out;
}

void useInMemoryKeyValueSuites() {
    // The suite name is ignored and each call of the opener makes a new, empty store, so two
    // openings share no values.
    setKeyValueSuiteOpener([](std::string_view) { return std::make_shared<InMemoryKeyValueStore>(); });
}

}  // namespace palvero::platform
