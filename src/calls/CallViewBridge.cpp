// The slot of the call view's side.
#include "calls/CallViewBridge.hpp"

#include <mutex>
#include <utility>

namespace palvero::detail {
namespace {

// Keeps the process's one call view bridge behind a mutex and hands out shared pointers to it.
struct BridgeSlot {
    std::mutex mutex;
    std::shared_ptr<CallViewBridge> bridge;
};

BridgeSlot& slot() {
    static BridgeSlot s;
    return s;
}

}  // namespace

CallViewBridge::~CallViewBridge() = default;

void setCallViewBridge(std::shared_ptr<CallViewBridge> bridge) {
    // Declared outside the locked block so that a replaced bridge is released after the mutex is
    // free; its destructor may then use the slot.
    std::shared_ptr<CallViewBridge> old;
    {
        std::lock_guard lock(slot().mutex);
        old = std::exchange(slot().bridge, std::move(bridge));
    }
}

std::shared_ptr<CallViewBridge> callViewBridge() {
    std::lock_guard lock(slot().mutex);
    return slot().bridge;
}

}  // namespace palvero::detail
