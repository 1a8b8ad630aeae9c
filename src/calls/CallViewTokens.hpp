// The call-token replies of the two ways to start a call view, and whether the calls library is at
// hand for one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "palvero/PalveroException.hpp"
#include "palvero/calls/CallSettings.hpp"

namespace palvero {
class CallView;
}

namespace palvero::detail {

class CallTokenController;

/// The call-token reply of a session started with call settings: the session starts with the token,
/// or the start fails with the reason.
void handleSettingsSessionToken(const std::shared_ptr<CallTokenController>& controller,
                                const CallSettings& callSettings, const std::optional<std::string>& data,
                                const std::optional<PalveroException>& error);
/// The call-token reply of a session started for the active call in `callView`.
void handleDefaultSessionToken(const std::shared_ptr<CallTokenController>& controller,
                               const std::shared_ptr<CallView>& callView,
                               const std::optional<std::string>& data,
                               const std::optional<PalveroException>& error);

/// Why no call view can start, in the words the host app hears ("Framework Not there"); none when
/// the calls library is at hand. Looks for it now when it is not loaded yet.
std::optional<PalveroException> callsFrameworkProblem();

}  // namespace palvero::detail
