// The in-memory secure store.
#include "platform/SecureStoreMemory.hpp"

namespace palvero::platform {

SecureRead InMemorySecureStore::get(std::string_view key) {
    // A failing store reports failed rather than absent, so callers can tell an unreadable store
    // from a missing key.
    if (failing_) return {SecureRead::Status::failed, {}};
    std::lock_guard lock(mutex_);
    auto it = items_.find(key);
    if (it == items_.end()) return {SecureRead::Status::absent, {}};
    return {SecureRead::Status::present, it->second};
}

bool InMemorySecureStore::set(std::string_view key, std::string_view value) {
    if (failing_) return false;
    std::lock_guard lock(mutex_);
    items_.insert_or_assign(std::string(key), std::string(value));
    return true;
}

bool InMemorySecureStore::remove(std::string_view key) {
    if (failing_) return false;
    std::lock_guard lock(mutex_);
    // Erases through the iterator that the string_view lookup found, with no temporary string;
    // removing an absent key also succeeds.
    if (auto it = items_.find(key); it != items_.end()) items_.erase(it);
    return true;
}

}  // namespace palvero::platform
