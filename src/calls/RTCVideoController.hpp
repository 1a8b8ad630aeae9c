// The holder of the calls library's objects: the event source, the view builder being filled and the
// running call view. It makes them by class name and forwards commands to the view. Its operations
// run on the event loop; they call into the calls library outside its lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/CallsFramework.hpp"

namespace palvero::detail {

class RTCVideoController {
  public:
    /// The one instance for the process.
    static RTCVideoController& sharedInstance();

    /// Makes a "CallingEvents" object; when the calls library has one, it replaces the one held.
    void callingEventsObject();
    /// Makes a "PalveroRTCViewBuilder"; when made, it replaces the one held.
    void palveroRTCViewBuilderObject();
    /// Makes a "PalveroRTCView" initialised with the builder held; when made, it replaces the view held.
    void palveroRTCViewObject();
    /// Lets go of all three objects.
    void removeAllObjects();

    // Forwarded to the running view; nothing when none runs.
    void startSession();
    void endCallSession();
    void switchCameraSource();
    void muteAudio();
    void unMuteAudio();
    void pauseVideo();
    void unPauseVideo();
    /// `mode` is an audio-mode text ("SPEAKER", ...).
    void setAudioMode(const std::string& mode);
    /// Asks the running view for its audio modes; false when none runs or it does not answer.
    bool getAudioModes(platform::CallsFramework::TextHandler reply);

    /// True while a call view runs. Use it where only that is asked: a handle copied out to another
    /// thread could be the last one and release the view there.
    bool hasView() const;

    std::shared_ptr<platform::CallsObject> callingEvents() const;
    /// The running view; null means that no call view runs.
    std::shared_ptr<platform::CallsObject> palveroRTCView() const;
    std::shared_ptr<platform::CallsObject> palveroRTCViewBuilder() const;
    /// The calls library the objects come from (null until one was loaded).
    std::shared_ptr<const platform::CallsFramework> framework() const;

    /// Drops the objects and the library (tests only).
    void resetForTesting();

  private:
    friend class CallsLayer;
    RTCVideoController() = default;
    void forward(const std::string& message);
    /// The calls library once one is loaded; null before.
    std::shared_ptr<const platform::CallsFramework> library();

    mutable std::mutex mutex_;
    std::shared_ptr<const platform::CallsFramework> framework_;
    std::shared_ptr<platform::CallsObject> callingEvents_;
    std::shared_ptr<platform::CallsObject> palveroRTCView_;
    std::shared_ptr<platform::CallsObject> palveroRTCViewBuilder_;
};

}  // namespace palvero::detail
