// What the incoming dispatch hands to the layers above it: the facade's session values it changes,
// and the call messages that the calls subsystem decides about. Those layers install the hooks.
#pragma once

#include <cstdint>
#include <memory>

namespace palvero {
class Call;
}

namespace palvero::detail {

/// The facade's session values that incoming frames and polled messages change. Every method runs
/// on the event loop with no lock of the realtime layer held.
class IncomingSessionHooks {
  public:
    virtual ~IncomingSessionHooks();
    /// The realtime login was accepted: message polling and the 30-second socket retry stop, and the
    /// reconnect window's start becomes 0.
    virtual void realtimeAuthenticated() {}
    /// A message was received (over the socket or polled); `id` is its service id.
    virtual void setLatestMessageId(std::int64_t id) { (void)id; }
    /// A polled batch is being delivered: later polls ask by message id only.
    virtual void polledBatchAccepted() {}
};

/// The calls subsystem's side of incoming call messages.
class IncomingCallHook {
  public:
    virtual ~IncomingCallHook();
    /// A call message whose status is not initiated (accepted, rejected, busy, ended, ...).
    virtual void checkCallStatusBy(const std::shared_ptr<Call>& call) = 0;
};

/// Installs the facade's hooks; null removes them (session changes are then not recorded).
void setIncomingSessionHooks(std::shared_ptr<IncomingSessionHooks> hooks);
std::shared_ptr<IncomingSessionHooks> incomingSessionHooks();

/// Installs the calls subsystem's hook; null removes it (call updates are then dropped).
void setIncomingCallHook(std::shared_ptr<IncomingCallHook> hook);
std::shared_ptr<IncomingCallHook> incomingCallHook();

}  // namespace palvero::detail
