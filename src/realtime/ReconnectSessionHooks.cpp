// Forwarding the incoming dispatch's session changes to the reconnect policy and the polling.
#include "realtime/ReconnectSessionHooks.hpp"

#include "realtime/MessagePolling.hpp"
#include "realtime/ReconnectPolicy.hpp"

namespace palvero::detail {

void ReconnectSessionHooks::realtimeAuthenticated() {
    ReconnectPolicy::realtimeAuthenticated();
}

void ReconnectSessionHooks::setLatestMessageId(std::int64_t id) {
    MessagePolling::setLatestMessageId(id);
}

void ReconnectSessionHooks::polledBatchAccepted() {
    MessagePolling::polledBatchAccepted();
}

}  // namespace palvero::detail
