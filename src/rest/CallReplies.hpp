// What the call requests hand to the calls subsystem: the reading of a "/calls" reply into a call,
// the facts of the active call that request bodies carry, and the two call-token replies of a call
// view's start. The runtime hands the calls layer's handlers to the REST layer when it makes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palvero/PalveroException.hpp"
#include "palvero/calls/CallSettings.hpp"

namespace palvero {
class Call;
class CallView;
}  // namespace palvero

namespace palvero::detail {

using CallCallback = std::function<void(const std::shared_ptr<Call>&)>;
using CallErrorCallback = std::function<void(const PalveroException&)>;

/// What the library holds of the active call, when there is one.
struct ActiveCallFacts {
    std::optional<std::string> sessionId;
    double joinedAt = 0;
};

/// What the call-token requests read of the controller that starts a call view.
class CallTokenController {
  public:
    virtual ~CallTokenController() = default;
    /// The session id of the call the controller holds; none when it holds none or the call has none.
    virtual std::optional<std::string> callSessionId() const = 0;
};

/// The call state and the reading of "/calls" replies.
class CallReplies {
  public:
    virtual ~CallReplies() = default;

    /// The active call, or none.
    virtual std::optional<ActiveCallFacts> activeCall() = 0;
    /// Reads the reply of a "/calls" request into a call for `onSuccess`, or an error for `onError`.
    virtual void callFromReply(std::optional<std::string> data, std::optional<PalveroException> error,
                               CallErrorCallback onError, CallCallback onSuccess) = 0;
};

/// The call-token replies of the two ways to start a call view.
class CallTokenReplies {
  public:
    virtual ~CallTokenReplies() = default;

    /// The call-token reply of a session started with call settings.
    virtual void handleSettingsSessionToken(std::shared_ptr<CallTokenController> controller,
                                            CallSettings callSettings, std::optional<std::string> data,
                                            std::optional<PalveroException> error) = 0;
    /// The call-token reply of a session started for the active call in `callView`.
    virtual void handleDefaultSessionToken(std::shared_ptr<CallTokenController> controller,
                                           std::shared_ptr<CallView> callView,
                                           std::optional<std::string> data,
                                           std::optional<PalveroException> error) = 0;
};

}  // namespace palvero::detail
