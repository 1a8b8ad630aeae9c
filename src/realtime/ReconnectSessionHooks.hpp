// The reconnect policy's side of what the incoming dispatch reports: the accepted auth answer, the
// latest message id and the delivered polled batch.
#pragma once

#include "realtime/IncomingHooks.hpp"

namespace palvero::detail {

/// Forwards the incoming dispatch's session changes to the reconnect policy and the polling. A layer
/// above that needs these changes too derives from it and calls the base methods.
class ReconnectSessionHooks : public IncomingSessionHooks {
  public:
    void realtimeAuthenticated() override;
    void setLatestMessageId(std::int64_t id) override;
    void polledBatchAccepted() override;
};

}  // namespace palvero::detail
