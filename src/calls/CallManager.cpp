// The in-call controls, forwarded to the call view's side.
#include "palvero/calls/CallManager.hpp"

#include "calls/CallViewBridge.hpp"

namespace palvero {

CallManager::~CallManager() = default;

const std::shared_ptr<CallManager>& CallManager::shared() {
    static const auto manager = std::make_shared<CallManager>();
    return manager;
}

void CallManager::switchCamera() {
    if (auto bridge = detail::callViewBridge()) bridge->switchCamera();
}

void CallManager::muteAudio(bool mute) {
    if (auto bridge = detail::callViewBridge()) bridge->muteAudio(mute);
}

void CallManager::pauseVideo(bool video) {
    if (auto bridge = detail::callViewBridge()) bridge->pauseVideo(video);
}

void CallManager::setAudioMode(PalveroTypes::AudioMode mode) {
    if (auto bridge = detail::callViewBridge()) bridge->setAudioMode(mode);
}

}  // namespace palvero
