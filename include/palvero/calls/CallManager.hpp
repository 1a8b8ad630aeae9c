// The in-call controls of a running call view: camera, microphone, video and audio route.
#pragma once

#include <memory>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"

namespace palvero {

/// Steers the running call view. Holds nothing: every instance acts on the one call view of the
/// process, and each method does nothing while no call view runs.
class PALVERO_EXPORT CallManager {
  public:
    /// A manager; it acts on the same call view as shared().
    CallManager() = default;
    /// Destroys the manager.
    virtual ~CallManager();

    /// The instance the library itself uses, made on first use.
    static const std::shared_ptr<CallManager>& shared();

    /// Switches between the front and the back camera.
    virtual void switchCamera();
    /// Mutes (true) or unmutes (false) the microphone.
    virtual void muteAudio(bool mute);
    /// Pauses (true) or resumes (false) the outgoing video.
    virtual void pauseVideo(bool video);
    /// Routes the call's audio to `mode`.
    virtual void setAudioMode(PalveroTypes::AudioMode mode);
};

}  // namespace palvero
