// The realtime layer's process state (the link's values and the one socket controller) and what it
// calls in the layers above it. The runtime (facade/Runtime.cpp) makes it with those handlers, owns
// it and defines realtimeLayer().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/SessionGate.hpp"
#include "platform/Guarded.hpp"
#include "realtime/IncomingEvents.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero {
class User;
}

namespace palvero::detail {

class PalveroSocketController;
class SDKUserDefaults;

/// The stored state that the incoming dispatch writes the latest message id through: one object per
/// session, not one per message.
struct DispatchDefaults {
    SessionTicket session = SessionTicket::ended();
    std::shared_ptr<SDKUserDefaults> defaults;
};

/// Where the realtime layer's events go. The runtime gives the layer's own readers for the three
/// routes inside it (frames, ticks, polled batches); its test seam may put others in their place.
struct RealtimeUpcalls {
    /// The session changes of incoming frames and polled messages (the reconnect policy's).
    std::shared_ptr<IncomingSessionEvents> session;
    /// The call messages (the calls layer's); none: call updates are dropped.
    std::shared_ptr<IncomingCallEvents> calls;
    /// The logged-in user that outgoing frames carry (the facade's); none: "user" is {}.
    std::function<std::shared_ptr<User>()> loggedInUser;
    /// The reader of incoming text frames, with the session in which each was read.
    std::function<void(const std::string& text, const SessionTicket& session)> incomingText;
    /// The reconnect timer's tick (the reconnect policy's); none: the tick does nothing.
    std::function<void()> reconnectTick;
    /// The reader of a polled batch, with the session of its poll.
    std::function<void(const std::optional<std::string>& data, const SessionTicket& session)> polledBatch;
};

class RealtimeLayer {
  public:
    explicit RealtimeLayer(RealtimeUpcalls upcalls) {
        upcalls_.update([&](RealtimeUpcalls& u) { u = std::move(upcalls); });
    }

    /// One route, copied out of the lock so that it runs with none held:
    /// `realtimeLayer().upcall(&RealtimeUpcalls::calls)`.
    template <class T>
    T upcall(T RealtimeUpcalls::*route) const {
        return upcalls_.read([route](const RealtimeUpcalls& u) { return u.*route; });
    }
    /// Puts other handlers in place (the runtime's test seam).
    void replaceUpcalls(RealtimeUpcalls upcalls) {
        upcalls_.update([&](RealtimeUpcalls& u) { u = std::move(upcalls); });
    }
    RealtimeUpcalls upcalls() const { return upcalls_.snapshot(); }

    /// The link's values.
    RealtimeState state;

    /// The one socket controller, made on first use; the reset drops it.
    std::mutex socketMutex;
    std::shared_ptr<PalveroSocketController> socket;

    /// The incoming dispatch's stored state (see DispatchDefaults).
    Guarded<DispatchDefaults> dispatchDefaults;

  private:
    Guarded<RealtimeUpcalls> upcalls_;
};

/// The realtime layer of the runtime.
RealtimeLayer& realtimeLayer();

}  // namespace palvero::detail
