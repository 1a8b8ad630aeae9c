// The holder of the calls library's objects.
#include "calls/RTCVideoController.hpp"

#include "calls/CallsLayer.hpp"

#include <utility>

#include "platform/CallsLibraryLoader.hpp"

namespace palvero::detail {

RTCVideoController& RTCVideoController::sharedInstance() {
    return callsLayer().videoController;
}

std::shared_ptr<const platform::CallsFramework> RTCVideoController::library() {
    if (auto held = framework()) return held;
    // Loading reads files and runs the calls library's initialisers: the call view operations do it
    // on the host app's thread before anything here runs, so this only takes what they loaded.
    std::shared_ptr<const platform::CallsFramework> loaded = platform::loadedCallsLibrary();
    if (!loaded) return nullptr;
    std::lock_guard lock(mutex_);
    if (!framework_) framework_ = loaded;
    return framework_;
}

void RTCVideoController::callingEventsObject() {
    auto calls = library();
    if (!calls) return;
    std::shared_ptr<platform::CallsObject> made = calls->make("CallingEvents");
    if (!made) return;
    std::lock_guard lock(mutex_);
    std::swap(callingEvents_, made);  // the old object goes when `made` leaves, outside the lock
}

void RTCVideoController::palveroRTCViewBuilderObject() {
    auto calls = library();
    if (!calls) return;
    std::shared_ptr<platform::CallsObject> made = calls->make("PalveroRTCViewBuilder");
    if (!made) return;
    std::lock_guard lock(mutex_);
    std::swap(palveroRTCViewBuilder_, made);
}

void RTCVideoController::palveroRTCViewObject() {
    auto calls = library();
    if (!calls) return;
    std::shared_ptr<platform::CallsObject> made = calls->make("PalveroRTCView");
    if (!made) return;
    // A view without a builder is sent nothing: the calls library decides what such a view does.
    if (auto builder = palveroRTCViewBuilder()) calls->sendObject(*made, "initWithBuilder:", *builder);
    std::lock_guard lock(mutex_);
    std::swap(palveroRTCView_, made);
}

void RTCVideoController::removeAllObjects() {
    std::shared_ptr<platform::CallsObject> events, view, builder;
    {
        std::lock_guard lock(mutex_);
        events = std::move(callingEvents_);
        view = std::move(palveroRTCView_);
        builder = std::move(palveroRTCViewBuilder_);
    }
    // Released here, outside the lock: the view first, then what fed it.
    view.reset();
    builder.reset();
    events.reset();
}

void RTCVideoController::forward(const std::string& message) {
    auto calls = framework();
    auto view = palveroRTCView();
    if (calls && view) calls->send(*view, message);
}

void RTCVideoController::startSession() {
    forward("startSession");
}
void RTCVideoController::endCallSession() {
    forward("endCallSession");
}
void RTCVideoController::switchCameraSource() {
    forward("switchCameraSource");
}
void RTCVideoController::muteAudio() {
    forward("muteAudio");
}
void RTCVideoController::unMuteAudio() {
    forward("unMuteAudio");
}
void RTCVideoController::pauseVideo() {
    forward("pauseVideo");
}
void RTCVideoController::unPauseVideo() {
    forward("unPauseVideo");
}

void RTCVideoController::setAudioMode(const std::string& mode) {
    auto calls = framework();
    auto view = palveroRTCView();
    if (calls && view) calls->sendText(*view, "setAudioMode:", mode);
}

bool RTCVideoController::getAudioModes(platform::CallsFramework::TextHandler reply) {
    auto calls = framework();
    auto view = palveroRTCView();
    return calls && view && calls->sendWithReply(*view, "getAudioModes:", std::move(reply));
}

bool RTCVideoController::hasView() const {
    std::lock_guard lock(mutex_);
    return palveroRTCView_ != nullptr;
}

std::shared_ptr<platform::CallsObject> RTCVideoController::callingEvents() const {
    std::lock_guard lock(mutex_);
    return callingEvents_;
}
std::shared_ptr<platform::CallsObject> RTCVideoController::palveroRTCView() const {
    std::lock_guard lock(mutex_);
    return palveroRTCView_;
}
std::shared_ptr<platform::CallsObject> RTCVideoController::palveroRTCViewBuilder() const {
    std::lock_guard lock(mutex_);
    return palveroRTCViewBuilder_;
}
std::shared_ptr<const platform::CallsFramework> RTCVideoController::framework() const {
    std::lock_guard lock(mutex_);
    return framework_;
}

void RTCVideoController::resetForTesting() {
    removeAllObjects();
    std::lock_guard lock(mutex_);
    framework_.reset();
}

}  // namespace palvero::detail
