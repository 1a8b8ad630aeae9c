// The call settings and their builder.
#include "palvero/calls/CallSettings.hpp"

#include <utility>

#include "palvero/calls/CallView.hpp"

namespace palvero {

// Collects the options of one call session in a builder and copies them into a settings object.
// Each setter stores one value and returns the same builder, so setters can be chained in any
// order and a repeated call replaces the earlier value. build() hands the builder to this
// constructor, which only reads it, so the builder keeps its values afterwards. The five
// show-button values arrive here already negated and must be copied as they are: negating them
// again would turn the buttons round.
CallSettings::CallSettings(const CallSettingsBuilder& builder)
    : callView_(builder.callView_),
      defaultLayout_(builder.defaultLayout_),
      audioOnly_(builder.audioOnly_),
      sessionId_(builder.sessionId_),
      showEndCallButton_(builder.showEndCallButton_),
      showSwitchCameraButton_(builder.showSwitchCameraButton_),
      showMuteAudioButton_(builder.showMuteAudioButton_),
      showPauseVideoButton_(builder.showPauseVideoButton_),
      showAudioModeButton_(builder.showAudioModeButton_),
      startAudioMuted_(builder.startAudioMuted_),
      startVideoMuted_(builder.startVideoMuted_),
      defaultAudioMode_(builder.defaultAudioMode_),
      region_(builder.region_),
      callMode_(builder.callMode_) {}

using Builder = CallSettings::CallSettingsBuilder;

Builder::CallSettingsBuilder(std::shared_ptr<CallView> callView, std::string sessionId)
    : callView_(std::move(callView)), sessionId_(std::move(sessionId)) {}

Builder& Builder::enableDefaultLayout(bool defaultLayout) {
    defaultLayout_ = defaultLayout;
    return *this;
}

Builder& Builder::setSessionId(std::string sessionId) {
    sessionId_ = std::move(sessionId);
    return *this;
}

// The show-button values are kept negated: the calls framework takes them as "disable" switches.
Builder& Builder::showEndCallButton(bool showEndCallButton) {
    showEndCallButton_ = !showEndCallButton;
    return *this;
}

// Passing true stores false, so the field holds true exactly when the button is to be hidden,
// despite its name.
Builder& Builder::showSwitchCameraButton(bool showSwitchCameraButton) {
    showSwitchCameraButton_ = !showSwitchCameraButton;
    return *this;
}

Builder& Builder::showMuteAudioButton(bool showMuteAudioButton) {
    showMuteAudioButton_ = !showMuteAudioButton;
    return *this;
}

Builder& Builder::showPauseVideoButton(bool showPauseVideoButton) {
    showPauseVideoButton_ = !showPauseVideoButton;
    return *this;
}

Builder& Builder::showAudioModeButton(bool showAudioModeButton) {
    showAudioModeButton_ = !showAudioModeButton;
    return *this;
}

Builder& Builder::setAudioOnlyCall(bool audioOnly) {
    audioOnly_ = audioOnly;
    return *this;
}

Builder& Builder::startWithAudioMuted(bool audioMuted) {
    startAudioMuted_ = audioMuted;
    return *this;
}

Builder& Builder::startWithVideoMuted(bool videoMuted) {
    startVideoMuted_ = videoMuted;
    return *this;
}

Builder& Builder::setDefaultAudioMode(AudioMode mode) {
    defaultAudioMode_ = mode;
    return *this;
}

Builder& Builder::setRegion(std::string region) {
    region_ = std::move(region);
    return *this;
}

Builder& Builder::setMode(CallMode mode) {
    callMode_ = mode;
    return *this;
}

// May be called more than once: each call makes a separate settings object from the values held at
// that moment, and setters called later do not alter settings already built.
CallSettings Builder::build() const {
    return CallSettings(*this);
}

}  // namespace palvero
