// The plug-in registry and its hooks. The list is reached from any host thread, so it is guarded; the
// hooks walk a copy of it, so that no plug-in runs under the lock and one may register another.
#include "palvero/ExtensionManager.hpp"

#include <chrono>
#include <mutex>
#include <string_view>

#include "config/SDKUserDefaults.hpp"
#include "facade/ExtensionRegistry.hpp"
#include "facade/Runtime.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "palvero/config/PalveroExtension.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "palvero/model/User.hpp"

namespace palvero {

namespace detail {
namespace {

ExtensionRegistry& registry() {
    return Runtime::instance().extensions;
}

}  // namespace

void registerExtension(std::shared_ptr<PalveroExtension> extension) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.extensions.push_back(std::move(extension));
}

std::vector<std::shared_ptr<PalveroExtension>> registeredExtensions() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.extensions;
}

void resetExtensionRegistry() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.extensions.clear();
}

}  // namespace detail

namespace {

// Hands `value` through every plug-in's `step`, in registration order, and reports the time the walk
// took while debug printing is on.
template <class T, class Step>
T chain(T value, std::string_view loopLine, Step step) {
    const bool debug = detail::isDebugLoggingEnabled();
    const auto started = std::chrono::steady_clock::now();
    for (const auto& extension : detail::registeredExtensions()) {
        value = step(*extension, value);
        if (debug) detail::debugLog(loopLine);
    }
    if (debug) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        detail::debugLog("extension execution time :", elapsed.count());
    }
    return value;
}

}  // namespace

void ExtensionManager::add(const std::shared_ptr<PalveroExtension>& palveroExtension) {
    if (!palveroExtension) return;
    detail::registerExtension(palveroExtension);
    if (auto appId = detail::SDKUserDefaults().getAppID())
        palveroExtension->onInit(*appId, detail::loggedInUser());
}

void ExtensionManager::onLogin(const std::shared_ptr<User>& user) {
    for (const auto& extension : detail::registeredExtensions()) extension->onLogin(user);
}

void ExtensionManager::onLogout() {
    for (const auto& extension : detail::registeredExtensions()) extension->onLogout();
}

std::vector<std::shared_ptr<BaseMessage>> ExtensionManager::onMessagesFetchedList(
    const std::vector<std::shared_ptr<BaseMessage>>& baseMessages) {
    return chain(baseMessages, "going for a  next loop in message fetched List",
                 [](PalveroExtension& e, const auto& messages) { return e.onMessageListFetched(messages); });
}

std::shared_ptr<BaseMessage> ExtensionManager::onMessageReceived(
    const std::shared_ptr<BaseMessage>& message) {
    return chain(message, "going for next loop",
                 [](PalveroExtension& e, const auto& m) { return e.onMessageReceived(m); });
}

std::shared_ptr<BaseMessage> ExtensionManager::beforeMessageSent(
    const std::shared_ptr<BaseMessage>& message) {
    return chain(message, "going for next loop",
                 [](PalveroExtension& e, const auto& m) { return e.beforeMessageSent(m); });
}

std::shared_ptr<BaseMessage> ExtensionManager::afterMessageSent(const std::shared_ptr<BaseMessage>& message) {
    return chain(message, "going for next loop",
                 [](PalveroExtension& e, const auto& m) { return e.afterMessageSent(m); });
}

}  // namespace palvero
