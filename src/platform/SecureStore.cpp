// The process-wide secure store and the choice of its backend.
#include "platform/SecureStore.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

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

// What this install has done with the keyring, kept beside the file-backed items ("used" or
// "unused"). Without the record (an install older than it, or one that started with the keyring's
// items elsewhere) the keyring may hold items.
constexpr std::string_view kKeyringUsed = "used";
constexpr std::string_view kKeyringUnused = "unused";

std::filesystem::path keyringRecord(const std::filesystem::path& dataFolder) {
    return dataFolder / "secure" / ".keyring";
}

std::string readRecord(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

bool writeRecord(const std::filesystem::path& dataFolder, std::string_view text) {
    const auto file = keyringRecord(dataFolder);
    return ensurePrivateFolder(file.parent_path()) && writeFileAtomically(file, text, 0600);
}

// A data folder that does not exist, or holds nothing yet: no start of this install wrote anything.
bool isNewInstall(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    if (!std::filesystem::exists(dataFolder, ec)) return !ec;
    return std::filesystem::is_empty(dataFolder, ec) && !ec;
}

// Asks the session bus (D-Bus round trips): runs on the store's worker, never under the slot's lock.
// The backend not chosen stays behind the chosen one: an earlier start may have chosen it.
std::shared_ptr<SecureStore> chooseBackend(const std::string& bundleId,
                                           const std::filesystem::path& dataFolder,
                                           std::chrono::milliseconds deadline) {
    std::shared_ptr<SecureStore> keyring = std::make_shared<LibsecretSecureStore>(bundleId, deadline);
    std::shared_ptr<SecureStore> files = std::make_shared<FileSecureStore>(dataFolder / "secure");
    const bool newInstall = isNewInstall(dataFolder);
    const std::string record = readRecord(keyringRecord(dataFolder));
    const auto availability = LibsecretSecureStore::availability(deadline);
    if (availability == LibsecretSecureStore::Availability::usable) {
        // Recorded before anything is written there, so that a later start without the keyring knows
        // that it may hold this install's items.
        if (record != kKeyringUsed) (void)writeRecord(dataFolder, kKeyringUsed);
        return std::make_shared<FallbackSecureStore>(std::move(keyring), std::move(files),
                                                     FallbackSecureStore::Choice{.keyringServes = true});
    }
    bool keyringMayHold = record != kKeyringUnused;
    if (newInstall && record.empty()) keyringMayHold = !writeRecord(dataFolder, kKeyringUnused);
    // A keyring that did not answer the check is not asked again by this start: each question would
    // wait another deadline.
    return std::make_shared<FallbackSecureStore>(
        std::move(keyring), std::move(files),
        FallbackSecureStore::Choice{
            .keyringServes = false,
            .keyringMayHold = keyringMayHold,
            .keyringAnswered = availability != LibsecretSecureStore::Availability::unanswered});
}

}  // namespace

std::shared_ptr<SecureStore> makeSecureStore(std::string bundleId, std::filesystem::path dataFolder,
                                             std::chrono::milliseconds slowFailure,
                                             std::chrono::milliseconds deadline) {
    return std::make_shared<SecureStoreWorker>(
        [bundleId = std::move(bundleId), dataFolder = std::move(dataFolder), deadline] {
            return chooseBackend(bundleId, dataFolder, deadline);
        },
        slowFailure, deadline);
}

std::shared_ptr<SecureStore> secureStore() {
    std::lock_guard lock(slotMutex());
    if (!slot()) {
        slot() = makeSecureStore(HostApp::current().bundleId(), libraryDataFolder(),
                                 SecureStoreWorker::kSlowFailure, SecureStoreWorker::kDeadline);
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
