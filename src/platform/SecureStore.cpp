// The process-wide secure store and the choice of its backend.
#include "platform/SecureStore.hpp"

#include <mutex>

#include "palvero/config/HostApp.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "platform/SecureStoreLibsecret.hpp"

namespace palvero::platform {
namespace {

std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SecureStore>& slot() {
    static std::shared_ptr<SecureStore> store;
    return store;
}

}  // namespace

std::shared_ptr<SecureStore> secureStore() {
    std::lock_guard lock(slotMutex());
    if (!slot()) {
        if (LibsecretSecureStore::isUsable())
            slot() = std::make_shared<LibsecretSecureStore>(HostApp::current().bundleId());
        else
            slot() = std::make_shared<FileSecureStore>(libraryDataFolder() / "secure");
    }
    return slot();
}

void setSecureStore(std::shared_ptr<SecureStore> store) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(store);
}

}  // namespace palvero::platform
