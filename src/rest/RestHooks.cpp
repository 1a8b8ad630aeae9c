// The slots of the facade's and the calls subsystem's reply handlers.
#include <mutex>

#include "rest/CallHooks.hpp"
#include "rest/FacadeHooks.hpp"

namespace palvero::detail {
namespace {

// Installed at start-up and read by every reply on the event loop: held behind a lock, and called
// only from a copy taken out of it.
template <class Hooks>
struct Slot {
    std::mutex mutex;
    std::shared_ptr<Hooks> hooks;

    void set(std::shared_ptr<Hooks> next) {
        std::lock_guard lock(mutex);
        hooks = std::move(next);
    }
    std::shared_ptr<Hooks> get() {
        std::lock_guard lock(mutex);
        return hooks;
    }
};

Slot<FacadeHooks>& facadeSlot() {
    static Slot<FacadeHooks> slot;
    return slot;
}

Slot<CallHooks>& callSlot() {
    static Slot<CallHooks> slot;
    return slot;
}

Slot<CallTokenHooks>& callTokenSlot() {
    static Slot<CallTokenHooks> slot;
    return slot;
}

}  // namespace

void setFacadeHooks(std::shared_ptr<FacadeHooks> hooks) {
    facadeSlot().set(std::move(hooks));
}

std::shared_ptr<FacadeHooks> facadeHooks() {
    return facadeSlot().get();
}

void setCallHooks(std::shared_ptr<CallHooks> hooks) {
    callSlot().set(std::move(hooks));
}

std::shared_ptr<CallHooks> callHooks() {
    return callSlot().get();
}

void setCallTokenHooks(std::shared_ptr<CallTokenHooks> hooks) {
    callTokenSlot().set(std::move(hooks));
}

std::shared_ptr<CallTokenHooks> callTokenHooks() {
    return callTokenSlot().get();
}

}  // namespace palvero::detail
