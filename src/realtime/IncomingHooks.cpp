// The slots of the incoming dispatch's hooks.
#include "realtime/IncomingHooks.hpp"

#include <mutex>
#include <utility>

namespace palvero::detail {

namespace {

// One mutex guards both slots and is held only while a pointer is swapped or copied, so no hook
// code runs under it.
struct HookSlots {
    std::mutex mutex;
    std::shared_ptr<IncomingSessionHooks> session;
    std::shared_ptr<IncomingCallHook> call;
};

HookSlots& slots() {
    static HookSlots s;
    return s;
}

}  // namespace

IncomingSessionHooks::~IncomingSessionHooks() = default;
IncomingCallHook::~IncomingCallHook() = default;

void setIncomingSessionHooks(std::shared_ptr<IncomingSessionHooks> hooks) {
    // Outlives the locked block, so a hook losing its last reference here is destroyed after the
    // unlock; its destructor could otherwise deadlock by calling back into these functions.
    std::shared_ptr<IncomingSessionHooks> old;
    {
        std::lock_guard lock(slots().mutex);
        old = std::exchange(slots().session, std::move(hooks));
    }
}

std::shared_ptr<IncomingSessionHooks> incomingSessionHooks() {
    std::lock_guard lock(slots().mutex);
    return slots().session;
}

void setIncomingCallHook(std::shared_ptr<IncomingCallHook> hook) {
    std::shared_ptr<IncomingCallHook> old;
    {
        std::lock_guard lock(slots().mutex);
        old = std::exchange(slots().call, std::move(hook));
    }
}

std::shared_ptr<IncomingCallHook> incomingCallHook() {
    std::lock_guard lock(slots().mutex);
    // The copy keeps the hook alive for the caller, who may therefore still be using it after a
    // replacement; null when none is installed.
    return slots().call;
}

}  // namespace palvero::detail
