// The in-call controls, forwarded to the call view's side.
#include "palvero/calls/CallManager.hpp"

#include "calls/CallsLayer.hpp"

namespace palvero {

// Passes each in-call control on to the object that viewSide() of the calls layer returns, asking
// for it anew on every call. When there is none, the control is dropped without an error. The
// shared manager itself is held by the calls layer.
CallManager::~CallManager() = default;

const std::shared_ptr<CallManager>& CallManager::shared() {
    return detail::callsLayer().manager;
}

void CallManager::switchCamera() {
    if (auto bridge = detail::callsLayer().viewSide()) bridge->switchCamera();
}

void CallManager::muteAudio(bool mute) {
    if (auto bridge = detail::callsLayer().viewSide()) bridge->muteAudio(mute);
}

void CallManager::pauseVideo(bool video) {
    if (auto bridge = detail::callsLayer().viewSide()) bridge->pauseVideo(video);
}

void CallManager::setAudioMode(PalveroTypes::AudioMode mode) {
    if (auto bridge = detail::callsLayer().viewSide()) bridge->setAudioMode(mode);
}

}  // namespace palvero
