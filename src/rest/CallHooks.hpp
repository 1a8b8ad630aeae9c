// What the call requests hand to the calls subsystem: the reading of a "/calls" reply into a call,
// the two call-token replies, and the facts of the active call that request bodies carry. The
// calls subsystem installs its handlers at start-up; until then replies are dropped.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palvero/PalveroException.hpp"

namespace palvero {
class Call;
}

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

class CallHooks {
  public:
    virtual ~CallHooks() = default;

    /// The active call, or none.
    virtual std::optional<ActiveCallFacts> activeCall() = 0;
    /// Reads the reply of a "/calls" request into a call for `onSuccess`, or an error for `onError`.
    virtual void callFromReply(std::optional<std::string> data, std::optional<PalveroException> error,
                               CallErrorCallback onError, CallCallback onSuccess) = 0;
    /// The call-token reply of a session started with call settings.
    virtual void handleSettingsSessionToken(std::shared_ptr<CallTokenController> controller,
                                            std::any callSettings, std::optional<std::string> data,
                                            std::optional<PalveroException> error) = 0;
    /// The call-token reply of a session started for the active call with a call view.
    virtual void handleDefaultSessionToken(std::shared_ptr<CallTokenController> controller, std::any callView,
                                           std::optional<std::string> data,
                                           std::optional<PalveroException> error) = 0;
};

/// Installs the calls subsystem's handlers (null: none; replies are then dropped).
void setCallHooks(std::shared_ptr<CallHooks> hooks);
/// The installed handlers, or null.
std::shared_ptr<CallHooks> callHooks();

}  // namespace palvero::detail
