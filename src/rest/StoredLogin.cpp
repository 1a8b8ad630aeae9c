// The REST client's view of the stored login state and the resource id.
#include "rest/StoredLogin.hpp"

#include <mutex>

#include "config/FacadeValues.hpp"

namespace palvero::detail {
namespace {

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}
StoredLoginSource& sourceSlot() {
    static StoredLoginSource source;
    return source;
}
StoredLoginSource currentSource() {
    std::lock_guard lock(sourceMutex());
    return sourceSlot();
}

}  // namespace

void setStoredLoginSource(StoredLoginSource source) {
    std::lock_guard lock(sourceMutex());
    sourceSlot() = std::move(source);
}

StoredLogin StoredLogin::read() {
    const StoredLoginSource source = currentSource();
    return source.read ? source.read() : StoredLogin{};
}

std::optional<std::string> StoredLogin::storedUid() {
    return read().uid;
}

std::string currentResourceId() {
    return facadeState().read([](const FacadeValues& v) { return v.resourceId; });
}

std::string resourceIdOrNew() {
    std::string id = currentResourceId();
    if (!id.empty()) return id;
    const StoredLoginSource source = currentSource();
    if (!source.makeResourceId) return id;
    return source.makeResourceId();
}

}  // namespace palvero::detail
