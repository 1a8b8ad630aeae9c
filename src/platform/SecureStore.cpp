// The process-wide secure store and the choice of its backend.
#include "platform/SecureStore.hpp"

#include <mutex>

#include "palvero/config/HostApp.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStoreFallback.hpp"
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
        // The backend not chosen stays behind the chosen one: an earlier start may have chosen it.
        std::shared_ptr<SecureStore> secretService =
            std::make_shared<LibsecretSecureStore>(HostApp::current().bundleId());
        std::shared_ptr<SecureStore> files = std::make_shared<FileSecureStore>(libraryDataFolder() / "secure");
        if (LibsecretSecureStore::isUsable())
            slot() = std::make_shared<FallbackSecureStore>(std::move(secretService), std::move(files));
        else
            slot() = std::make_shared<FallbackSecureStore>(std::move(files), std::move(secretService));
    }
    return slot();
}

void setSecureStore(std::shared_ptr<SecureStore> store) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(store);
}

}  // namespace palvero::platform
