// The process-wide plug-in list behind ExtensionManager.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace palvero {
class PalveroExtension;
}

namespace palvero::detail {

/// The plug-ins in the order registered (the runtime holds the one list).
struct ExtensionRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<PalveroExtension>> extensions;
};

/// Appends a plug-in (under the list's lock).
void registerExtension(std::shared_ptr<PalveroExtension> extension);
/// The plug-ins registered so far, in order: a copy, so that a walk runs without the lock.
std::vector<std::shared_ptr<PalveroExtension>> registeredExtensions();
/// Empties the list (tests only: a process never unregisters a plug-in).
void resetExtensionRegistry();

}  // namespace palvero::detail
