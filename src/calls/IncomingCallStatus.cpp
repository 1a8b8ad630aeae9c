// Incoming call messages. Acceptances, rejections and cancellations reach the call delegate as they
// come; only a message about the active call's own session (ignoring letter case) ends that call.
#include "calls/IncomingCallStatus.hpp"

#include <utility>

#include "calls/ActiveCall.hpp"
#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/CallsLayer.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/SDKUserDefaults.hpp"
#include "model/DebugLog.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/User.hpp"
#include "platform/EventLoop.hpp"

namespace palvero::detail {
namespace {

using CallStatus = PalveroTypes::callStatus;
using CallPtr = std::shared_ptr<Call>;

// The message is about this device's own outgoing call when the logged-in user started it.
bool startedHere(const Call& call) {
    auto initiator = std::dynamic_pointer_cast<User>(call.callInitiator());
    if (!initiator || !initiator->uid()) return false;
    const std::optional<std::string> uid = SDKUserDefaults().getUID();
    return uid && *uid == *initiator->uid();
}

bool isActive(const Call& call) {
    return callState().isActiveSession(call.sessionID());
}

// The end of the active call by the other side, on the loop after the message's own turn.
void endLater(CallPtr call) {
    platform::eventLoop()->post([call = std::move(call)] {
        if (!isActive(*call)) return;
        callState().update([](CallValues& v) { v.groupCallAcceptedReported = false; });
        clearActiveCallIfSession(call->sessionID());
        if (auto bridge = callsLayer().viewSide()) bridge->callEnded(call);
    });
}

// Ends the active call when the message is about it; a message about another call ends nothing.
void clearWhenActive(const Call& call) {
    if (!isActive(call)) return;
    callState().update([](CallValues& v) { v.groupCallAcceptedReported = false; });
    clearActiveCallIfSession(call.sessionID());
}

void outgoingCallAccepted(const CallPtr& call) {
    if (call->receiverType() == PalveroTypes::ReceiverType::group) {
        // Every member who joins sends "ongoing"; the caller hears of the first only.
        const bool first = callState().update(
            [](CallValues& v) { return !std::exchange(v.groupCallAcceptedReported, true); });
        if (!first) return;
    }
    // Answered: the ring time no longer runs for this call.
    if (isActive(*call)) CallTimer::shared().stopTimer();
    if (auto delegate = delegates().call.get()) delegate->onOutgoingCallAccepted(call, std::nullopt);
}

void asInitiator(const CallPtr& call, CallStatus status) {
    switch (status) {
        case CallStatus::ongoing:
            outgoingCallAccepted(call);
            break;
        case CallStatus::unanswered:
        case CallStatus::rejected:
        case CallStatus::busy:
            if (auto delegate = delegates().call.get()) delegate->onOutgoingCallRejected(call, std::nullopt);
            clearWhenActive(*call);
            break;
        case CallStatus::cancelled:
            if (auto delegate = delegates().call.get()) delegate->onIncomingCallCancelled(call, std::nullopt);
            clearWhenActive(*call);
            break;
        case CallStatus::ended:
            endLater(call);
            break;
        case CallStatus::initiated:
            break;
    }
}

void asReceiver(const CallPtr& call, CallStatus status) {
    switch (status) {
        case CallStatus::unanswered:
            platform::eventLoop()->post([call] {
                if (!isActive(*call)) return;
                if (auto delegate = delegates().call.get())
                    delegate->onIncomingCallCancelled(call, std::nullopt);
                clearActiveCallIfSession(call->sessionID());
            });
            break;
        case CallStatus::cancelled:
            // An incoming call that was never accepted is not active: the host app still hears of it.
            if (auto delegate = delegates().call.get()) delegate->onIncomingCallCancelled(call, std::nullopt);
            clearWhenActive(*call);
            break;
        case CallStatus::ended:
            endLater(call);
            break;
        case CallStatus::initiated:
        case CallStatus::ongoing:
        case CallStatus::rejected:
        case CallStatus::busy:
            break;
    }
}

}  // namespace

void checkCallStatusBy(const std::shared_ptr<Call>& call) {
    if (!call) return;
    const std::optional<CallStatus> status = call->callStatus();
    if (!status) {
        debugLog("dropped a call message without a status");
        return;
    }
    if (startedHere(*call)) {
        asInitiator(call, *status);
    } else {
        asReceiver(call, *status);
    }
}

}  // namespace palvero::detail
