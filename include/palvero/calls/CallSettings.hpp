// The description of a call view started straight from a session id of the host app's own: layout,
// mode, which in-call buttons show, how the call starts and its first audio route.
#pragma once

#include <memory>
#include <string>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"

namespace palvero {

class CallView;

/// Made only by CallSettings::CallSettingsBuilder; its values are fixed once built.
class PALVERO_EXPORT CallSettings {
  public:
    /// The one way to make call settings.
    class CallSettingsBuilder;
    /// Palvero::AudioMode.
    using AudioMode = PalveroTypes::AudioMode;
    /// Palvero::CallMode.
    using CallMode = PalveroTypes::CallMode;

    /// Copies every value of `builder`.
    explicit CallSettings(const CallSettingsBuilder& builder);

    /// The host app's view that holds the call view; null when none was given.
    const std::shared_ptr<CallView>& callView() const { return callView_; }
    /// The calls framework's default layout (true unless switched off).
    bool defaultLayout() const { return defaultLayout_; }
    /// An audio-only call (false unless asked for).
    bool audioOnly() const { return audioOnly_; }
    /// The host app's session id of the call.
    const std::string& sessionId() const { return sessionId_; }
    /// True when the end-call button is hidden: the negation of what the builder's show method was given.
    bool showEndCallButton() const { return showEndCallButton_; }
    /// True when the switch-camera button is hidden.
    bool showSwitchCameraButton() const { return showSwitchCameraButton_; }
    /// True when the mute-audio button is hidden.
    bool showMuteAudioButton() const { return showMuteAudioButton_; }
    /// True when the pause-video button is hidden.
    bool showPauseVideoButton() const { return showPauseVideoButton_; }
    /// True when the audio-mode button is hidden.
    bool showAudioModeButton() const { return showAudioModeButton_; }
    /// The call starts with the microphone muted.
    bool startAudioMuted() const { return startAudioMuted_; }
    /// The call starts with the camera paused.
    bool startVideoMuted() const { return startVideoMuted_; }
    /// The first audio route (speaker unless set).
    AudioMode defaultAudioMode() const { return defaultAudioMode_; }
    /// A region carried for the host app; the session start takes its region from the login instead.
    const std::string& region() const { return region_; }
    /// The layout mode (default_ unless set).
    CallMode callMode() const { return callMode_; }

  private:
    std::shared_ptr<CallView> callView_;
    bool defaultLayout_ = true;
    bool audioOnly_ = false;
    std::string sessionId_;
    bool showEndCallButton_ = false;
    bool showSwitchCameraButton_ = false;
    bool showMuteAudioButton_ = false;
    bool showPauseVideoButton_ = false;
    bool showAudioModeButton_ = false;
    bool startAudioMuted_ = false;
    bool startVideoMuted_ = false;
    AudioMode defaultAudioMode_ = AudioMode::speaker;
    std::string region_;
    CallMode callMode_ = CallMode::default_;
};

/// Collects the values of CallSettings; every method returns the builder so that calls chain. A builder
/// method called after build() changes only what the builder builds next.
class PALVERO_EXPORT CallSettings::CallSettingsBuilder {
  public:
    /// Every value at its start (default layout on, every button shown, speaker, mode default_), with the
    /// view that will hold the call view and the host app's session id.
    CallSettingsBuilder(std::shared_ptr<CallView> callView, std::string sessionId);

    /// The calls framework's default layout.
    CallSettingsBuilder& enableDefaultLayout(bool defaultLayout);
    /// The host app's session id.
    CallSettingsBuilder& setSessionId(std::string sessionId);
    /// Whether the end-call button shows.
    CallSettingsBuilder& showEndCallButton(bool showEndCallButton);
    /// Whether the switch-camera button shows.
    CallSettingsBuilder& showSwitchCameraButton(bool showSwitchCameraButton);
    /// Whether the mute-audio button shows.
    CallSettingsBuilder& showMuteAudioButton(bool showMuteAudioButton);
    /// Whether the pause-video button shows.
    CallSettingsBuilder& showPauseVideoButton(bool showPauseVideoButton);
    /// Whether the audio-mode button shows.
    CallSettingsBuilder& showAudioModeButton(bool showAudioModeButton);
    /// An audio-only call.
    CallSettingsBuilder& setAudioOnlyCall(bool audioOnly);
    /// Start with the microphone muted.
    CallSettingsBuilder& startWithAudioMuted(bool audioMuted);
    /// Start with the camera paused.
    CallSettingsBuilder& startWithVideoMuted(bool videoMuted);
    /// The first audio route.
    CallSettingsBuilder& setDefaultAudioMode(AudioMode mode);
    /// The region carried by the settings.
    CallSettingsBuilder& setRegion(std::string region);
    /// The layout mode.
    CallSettingsBuilder& setMode(CallMode mode);
    /// The settings of the values collected so far.
    CallSettings build() const;

    /// Always true; kept for the calls framework's single mode, not carried into CallSettings.
    bool singleMode() const { return singleMode_; }

  private:
    friend class CallSettings;

    std::shared_ptr<CallView> callView_;
    bool defaultLayout_ = true;
    bool audioOnly_ = false;
    std::string sessionId_;
    bool showEndCallButton_ = false;
    bool showSwitchCameraButton_ = false;
    bool showMuteAudioButton_ = false;
    bool showPauseVideoButton_ = false;
    bool showAudioModeButton_ = false;
    bool startAudioMuted_ = false;
    bool startVideoMuted_ = false;
    AudioMode defaultAudioMode_ = AudioMode::speaker;
    std::string region_;
    bool singleMode_ = true;
    CallMode callMode_ = CallMode::default_;
};

}  // namespace palvero
