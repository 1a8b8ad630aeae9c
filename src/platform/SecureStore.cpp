// The process-wide secure store and the choice of its backend.
#include "platform/SecureStore.hpp"

#include <mutex>

#include "palvero/config/HostApp.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStoreFallback.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "platform/SecureStoreLibsecret.hpp"
#include "platform/SecureStoreWorker.hpp"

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

// Asks the session bus (D-Bus round trips): runs on the store's worker, never under the slot's lock.
// The backend not chosen stays behind the chosen one: an earlier start may have chosen it.
std::shared_ptr<SecureStore> chooseBackend(const std::string& bundleId, const std::filesystem::path& dataFolder) {
    std::shared_ptr<SecureStore> secretService = std::make_shared<LibsecretSecureStore>(bundleId);
    std::shared_ptr<SecureStore> files = std::make_shared<FileSecureStore>(dataFolder / "secure");
    if (LibsecretSecureStore::isUsable())
        return std::make_shared<FallbackSecureStore>(std::move(secretService), std::move(files));
    return std::make_shared<FallbackSecureStore>(std::move(files), std::move(secretService));
}

}  // namespace

std::shared_ptr<SecureStore> secureStore() {
    std::lock_guard lock(slotMutex());
    if (!slot()) {
        slot() = std::make_shared<SecureStoreWorker>(
            [bundleId = HostApp::current().bundleId(), dataFolder = libraryDataFolder()] {
                return chooseBackend(bundleId, dataFolder);
            });
    }
    return slot();
}

std::vector<std::string> stopSecureStore() {
    std::shared_ptr<SecureStore> store;
    {
        std::lock_guard lock(slotMutex());
        store = slot();
        if (std::dynamic_pointer_cast<SecureStoreWorker>(store)) slot() = nullptr;
    }
    auto worker = std::dynamic_pointer_cast<SecureStoreWorker>(store);
    return worker ? worker->stop() : std::vector<std::string>{};
}

void setSecureStore(std::shared_ptr<SecureStore> store) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(store);
}

}  // namespace palvero::platform
