// The calls subsystem's hooks into the REST client, the incoming dispatch and the facade's session end.
#include "calls/CallsInstall.hpp"

#include "calls/ActiveCall.hpp"
#include "calls/CallReply.hpp"
#include "calls/CallState.hpp"
#include "calls/IncomingCallStatus.hpp"
#include "facade/SessionEndHooks.hpp"
#include "palvero/model/Call.hpp"
#include "realtime/IncomingHooks.hpp"
#include "rest/CallHooks.hpp"

namespace palvero::detail {
namespace {

class RestSide final : public CallHooks {
  public:
    std::optional<ActiveCallFacts> activeCall() override {
        std::shared_ptr<Call> call = callState().currentCall();
        if (!call) return std::nullopt;
        return ActiveCallFacts{call->sessionID(), call->joinedAt()};
    }
    void callFromReply(std::optional<std::string> data, std::optional<PalveroException> error,
                       CallErrorCallback onError, CallCallback onSuccess) override {
        detail::callFromReply(data, error, onError, onSuccess);
    }
};

class IncomingSide final : public IncomingCallHook {
  public:
    void checkCallStatusBy(const std::shared_ptr<Call>& call) override { detail::checkCallStatusBy(call); }
};

// The start-up cannot call up into this layer: the hooks are in place as soon as the library is loaded.
[[maybe_unused]] const bool installedAtLoad = (installCalls(), true);

}  // namespace

void installCalls() {
    static const auto rest = std::make_shared<RestSide>();
    static const auto incoming = std::make_shared<IncomingSide>();
    if (callHooks() != rest) setCallHooks(rest);
    if (incomingCallHook() != incoming) setIncomingCallHook(incoming);
    setSessionEndHook("calls", &endCallSession);
}

}  // namespace palvero::detail
