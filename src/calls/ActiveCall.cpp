// Ending the active call, the ring timeout, and the end of the session's call state.
#include "calls/ActiveCall.hpp"

#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/CallsLayer.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/SessionGate.hpp"
#include "palvero/model/Call.hpp"
#include "platform/EventLoop.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::detail {
namespace {

using CallStatus = PalveroTypes::callStatus;

void tearDownCallView() {
    platform::eventLoop()->post([] {
        if (auto bridge = callsLayer().viewSide()) bridge->removeAllObjects();
    });
}

// The clean-up itself; `matches` decides under the same lock whether the active call is the one meant.
template <class Matches>
void clearWhen(Matches matches) {
    const bool cleared = callState().update([&](CallValues& v) {
        if (!v.currentCall || !v.currentCall->sessionID() || !matches(*v.currentCall->sessionID()))
            return false;
        v.isCallOngoing = false;
        // A call without a receiver type is not taken for a group call.
        if (v.currentCall->receiverType() == PalveroTypes::ReceiverType::group)
            v.groupCallAcceptedReported = false;
        v.currentCall = nullptr;
        return true;
    });
    if (!cleared) return;
    CallTimer::shared().stopTimer();
    tearDownCallView();
}

}  // namespace

void clearActiveCall() {
    clearWhen([](const std::string&) { return true; });
}

void clearActiveCallIfSession(const std::optional<std::string>& sessionId) {
    if (!sessionId) return;
    clearWhen([&](const std::string& active) { return sameSessionId(active, *sessionId); });
}

void startRingTimer(const std::string& sessionId, const SessionTicket& session) {
    CallTimer::shared().startTimer([sessionId, session] { markCallUnanswered(sessionId, session); });
}

void markCallUnanswered(const std::string& sessionId, const SessionTicket& session) {
    // A timer of a session that has ended, or of a call that is no longer the active one, marks nothing.
    if (!session.holds() || !callState().isActiveSession(sessionId)) return;
    const std::optional<std::string> active = callState().activeSessionId();
    if (!active) return;

    ApiConnection::updateCallStatus(
        *active, CallStatus::unanswered,
        [](const PalveroException& error) {
            if (auto delegate = delegates().call.get()) delegate->onOutgoingCallRejected(nullptr, error);
        },
        [sessionId, session](const std::shared_ptr<Call>& call) {
            call->setCallStatus(CallStatus::unanswered);
            if (auto delegate = delegates().call.get()) delegate->onOutgoingCallRejected(call, std::nullopt);
            if (session.holds()) clearActiveCallIfSession(sessionId);
        });
}

void endCallSession() {
    CallTimer::shared().stopTimer();
    const bool hadCall = callState().update([](CallValues& v) {
        const bool had = v.currentCall != nullptr || v.isCallOngoing;
        v = CallValues{};
        return had;
    });
    if (hadCall) tearDownCallView();
}

}  // namespace palvero::detail
