// The calls layer's process state: the active call, the ring timer, the calls library's objects, the
// call-session controller and the in-call controls' instance, and what the layer asks of the facade.
// The runtime (facade/Runtime.cpp) makes it with the facade's answer, owns it and defines callsLayer().
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/CallViewSide.hpp"
#include "calls/RTCVideoController.hpp"
#include "palvero/calls/CallManager.hpp"

namespace palvero {
class User;
}

namespace palvero::detail {

class RTCVideoChatController;

class CallsLayer {
  public:
    /// `loggedInUser` answers the facade's logged-in user (held in memory, else the cache's).
    explicit CallsLayer(std::function<std::shared_ptr<User>()> loggedInUser);

    /// The logged-in user whom call views and call parties name.
    std::shared_ptr<User> loggedInUser() const { return loggedInUser_(); }

    /// The active call and its flow.
    CallState state;
    /// The one ring timer.
    CallTimer ringTimer;
    /// The calls library's objects.
    RTCVideoController videoController;
    /// The host app's in-call controls.
    const std::shared_ptr<CallManager> manager;

    /// The call-session controller, made by the first call view operation (it reaches for the calls
    /// library as it is made).
    std::shared_ptr<RTCVideoChatController> chatController();
    /// The call view's side: the call-session controller once made, else none (nothing runs).
    std::shared_ptr<CallViewSide> viewSide() const;
    /// Puts another side in place of the controller; null puts the controller back (the runtime's
    /// test seam).
    void replaceViewSide(std::shared_ptr<CallViewSide> side);

  private:
    const std::function<std::shared_ptr<User>()> loggedInUser_;
    mutable std::mutex mutex_;
    std::shared_ptr<RTCVideoChatController> chat_;
    std::shared_ptr<CallViewSide> replacedSide_;
};

/// The calls layer of the runtime.
CallsLayer& callsLayer();

}  // namespace palvero::detail
