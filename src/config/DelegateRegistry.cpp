// The process's delegate slots.
#include "config/DelegateRegistry.hpp"

#include "config/ConfigLayer.hpp"

namespace palvero::detail {

// Empties the six slots one by one, each under its own mutex, so a concurrent reader may find some
// already cleared.
void DelegateRegistry::reset() {
    message.set(nullptr);
    call.set(nullptr);
    user.set(nullptr);
    group.set(nullptr);
    connection.set(nullptr);
    login.set(nullptr);
}

DelegateRegistry& delegates() {
    return configLayer().delegates;
}

}  // namespace palvero::detail
