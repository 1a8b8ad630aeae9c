// The library's one active call and the flags that go with it. REST replies and socket messages on
// the event loop and host-app threads all reach them, so they live behind one mutex.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "palvero/Enumerations.hpp"
#include "platform/Guarded.hpp"

namespace palvero {
class Call;
}

namespace palvero::detail {

struct CallValues {
    /// The call this device placed, accepted or started a call view for; null when none.
    std::shared_ptr<Call> currentCall;
    /// A call view has been started for the active call.
    bool isCallOngoing = false;
    /// How the active call's session was started; read when the call is ended.
    PalveroTypes::CallFlowMode callFlowMode = PalveroTypes::CallFlowMode::default_;
    /// The acceptance of the active group call has been reported (members' later "ongoing" are not).
    bool groupCallAcceptedReported = false;
};

class CallState : public Guarded<CallValues> {
  public:
    std::shared_ptr<Call> currentCall() const;
    bool isCallOngoing() const;
    PalveroTypes::CallFlowMode callFlowMode() const;
    /// The session id of the active call; none when no call is active or it has none.
    std::optional<std::string> activeSessionId() const;
    /// True when a call is active, has a session id, and that id equals `sessionId` ignoring case.
    bool isActiveSession(const std::optional<std::string>& sessionId) const;

    /// Makes `call` the active call of a newly placed or accepted call: the session is one of `/calls`
    /// (flow mode default_) and no acceptance has been reported for it yet.
    void adoptCall(std::shared_ptr<Call> call);
    /// Back to the start values (the session's end, and tests).
    void reset();
};

/// The one instance for the process.
CallState& callState();

/// Equal session ids: the service does not keep the letter case of the ids it hands out.
bool sameSessionId(std::string_view a, std::string_view b) noexcept;

}  // namespace palvero::detail
