// The calls layer's state.
#include "calls/CallsLayer.hpp"

#include "calls/RTCVideoChatController.hpp"

namespace palvero::detail {

// Creates the session controller on first demand and chooses which object answers as the call
// view's side. A replacement side takes precedence over the controller, and both pointers are
// guarded by one mutex.
CallsLayer::CallsLayer(std::function<std::shared_ptr<User>()> loggedInUser)
    : manager(std::make_shared<CallManager>()), loggedInUser_(std::move(loggedInUser)) {}

std::shared_ptr<RTCVideoChatController> CallsLayer::chatController() {
    std::lock_guard lock(mutex_);
    // Constructed with the mutex held, so the controller's constructor must not call back into
    // chatController() or viewSide().
    if (!chat_) chat_ = std::make_shared<RTCVideoChatController>();
    return chat_;
}

std::shared_ptr<CallViewSide> CallsLayer::viewSide() const {
    std::lock_guard lock(mutex_);
    if (replacedSide_) return replacedSide_;
    return chat_;
}

void CallsLayer::replaceViewSide(std::shared_ptr<CallViewSide> side) {
    std::shared_ptr<CallViewSide> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(replacedSide_, std::move(side));
}

}  // namespace palvero::detail
