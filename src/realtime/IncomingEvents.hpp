// What the incoming dispatch reports beyond the frame's delegates: the session changes that the
// reconnect policy and the polling follow, and the call messages that the calls layer decides about.
// The runtime hands the handlers to the realtime layer when it makes it (realtime/RealtimeLayer.hpp).
#pragma once

#include <cstdint>
#include <memory>

namespace palvero {
class Call;
}

namespace palvero::detail {

/// The session values that incoming frames and polled messages change. Every method runs on the
/// event loop with no lock of the realtime layer held.
class IncomingSessionEvents {
  public:
    virtual ~IncomingSessionEvents() = default;
    /// The realtime login was accepted: message polling and the 30-second socket retry stop, and the
    /// reconnect window's start becomes 0.
    virtual void realtimeAuthenticated() {}
    /// A message was received (over the socket or polled); `id` is its service id.
    virtual void setLatestMessageId(std::int64_t id) { (void)id; }
    /// A polled batch is being delivered: later polls ask by message id only.
    virtual void polledBatchAccepted() {}
};

/// The calls layer's side of incoming call messages.
class IncomingCallEvents {
  public:
    virtual ~IncomingCallEvents() = default;
    /// A call message whose status is not initiated (accepted, rejected, busy, ended, ...).
    virtual void checkCallStatusBy(const std::shared_ptr<Call>& call) = 0;
};

}  // namespace palvero::detail
