// What the call state asks of the call view's side (the calls-framework bridge): its in-call
// controls, its teardown and the host app's call-ended callback. The side is the call-session
// controller once a call view operation made it (calls/CallsLayer.hpp); until then no call view runs
// and each request does nothing.
#pragma once

#include <memory>

#include "palvero/Enumerations.hpp"

namespace palvero {
class Call;
}

namespace palvero::detail {

class CallViewSide {
  public:
    virtual ~CallViewSide() = default;

    /// The in-call controls of the running call view; nothing when none runs.
    virtual void switchCamera() = 0;
    virtual void muteAudio(bool mute) = 0;
    virtual void pauseVideo(bool pause) = 0;
    virtual void setAudioMode(PalveroTypes::AudioMode mode) = 0;
    /// Ends and removes a running call view; nothing when none runs. Runs on the event loop.
    virtual void removeAllObjects() = 0;
    /// Ends the running session and answers its call; null, changing nothing, when no view runs.
    virtual std::shared_ptr<Call> endActiveSession() = 0;
    /// The host app's call-ended callback of the last call view started, when it set one.
    virtual void callEnded(const std::shared_ptr<Call>& call) = 0;
};

}  // namespace palvero::detail
