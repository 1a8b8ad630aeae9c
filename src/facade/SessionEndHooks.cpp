// The slots of the session-end hooks.
#include "facade/SessionEndHooks.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace palvero::detail {
namespace {

// Holds one callable per owner name behind a mutex. Installing swaps the owner's entry, and
// running works on a copy of the hooks, in the order of the owner names.
struct Hooks {
    std::mutex mutex;
    std::map<std::string, std::function<void()>> byOwner;
};

Hooks& hooks() {
    static Hooks h;
    return h;
}

}  // namespace

void setSessionEndHook(const std::string& owner, std::function<void()> hook) {
    // Declared before the lock, so a replaced hook and its captures are destroyed after the mutex
    // is released.
    std::function<void()> old;
    std::lock_guard lock(hooks().mutex);
    if (hook) {
        old = std::exchange(hooks().byOwner[owner], std::move(hook));
    } else {
        hooks().byOwner.erase(owner);
    }
}

void runSessionEndHooks() {
    std::vector<std::function<void()>> run;
    {
        // The copy lets a hook call setSessionEndHook itself without locking the mutex twice.
        std::lock_guard lock(hooks().mutex);
        for (const auto& [owner, hook] : hooks().byOwner) run.push_back(hook);
    }
    for (const auto& hook : run) hook();
}

}  // namespace palvero::detail
