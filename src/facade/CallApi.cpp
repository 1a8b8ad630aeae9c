// The facade's call family: placing, accepting, rejecting and ending calls, and the active call.
#include "calls/ActiveCall.hpp"
#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/CallsLayer.hpp"
#include "config/SessionGate.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/Call.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero {
namespace {

using CallStatus = PalveroTypes::callStatus;

PalveroException invalidSessionId() {
    return PalveroException(
        "ERROR_INVALID_SESSIONID",
        "The provided sessionId cannot be null or empty. Please provide a valid sessionId.");
}

// The host app may pass empty callbacks; each operation still calls exactly one of them.
Palvero::CallCallback orNoop(const Palvero::CallCallback& f) {
    return f ? f : [](const std::shared_ptr<Call>&) {};
}
Palvero::ErrorCallback orNoop(const Palvero::ErrorCallback& f) {
    return f ? f : [](const PalveroException&) {};
}

// The statuses that end a call: a successful rejection with one of them ends the active call of that
// session here too.
bool endsTheCall(CallStatus status) {
    switch (status) {
        case CallStatus::unanswered:
        case CallStatus::rejected:
        case CallStatus::busy:
        case CallStatus::cancelled:
        case CallStatus::ended:
            return true;
        case CallStatus::initiated:
        case CallStatus::ongoing:
            return false;
    }
    return false;
}

// A reply of a call placed or accepted in a session that has ended since is handed to the host app,
// but the call does not become the next session's active call.
bool sameSession(const detail::SessionTicket& session) {
    return session.holds();
}

}  // namespace

void Palvero::initiateCall(const std::shared_ptr<Call>& call, const CallCallback& onSuccess,
                           const ErrorCallback& onError) {
    auto success = orNoop(onSuccess);
    auto error = orNoop(onError);
    if (!call) {
        error(
            PalveroException("ERROR_INVALID_CALL", "The call cannot be empty. Please provide a valid call."));
        return;
    }
    call->setCallStatus(CallStatus::initiated);
    const detail::SessionTicket session = detail::SessionTicket::current();
    detail::ApiConnection::initiateCall(*call, error,
                                        [success, session](const std::shared_ptr<Call>& placed) {
                                            if (sameSession(session)) {
                                                if (const auto& sessionId = placed->sessionID())
                                                    detail::startRingTimer(*sessionId, session);
                                                detail::callState().adoptCall(placed);
                                            }
                                            success(placed);
                                        });
}

void Palvero::acceptCall(const std::string& sessionID, const CallCallback& onSuccess,
                         const ErrorCallback& onError) {
    auto success = orNoop(onSuccess);
    auto error = orNoop(onError);
    if (sessionID.empty()) {
        error(invalidSessionId());
        return;
    }
    const detail::SessionTicket session = detail::SessionTicket::current();
    detail::ApiConnection::updateCallStatus(sessionID, CallStatus::ongoing, error,
                                            [success, session](const std::shared_ptr<Call>& accepted) {
                                                if (sameSession(session)) {
                                                    // An outgoing call still ringing would otherwise time out
                                                    // into the accepted one.
                                                    detail::CallTimer::shared().stopTimer();
                                                    detail::callState().adoptCall(accepted);
                                                }
                                                success(accepted);
                                            });
}

void Palvero::rejectCall(const std::string& sessionID, callStatus status, const CallCallback& onSuccess,
                         const ErrorCallback& onError) {
    auto success = orNoop(onSuccess);
    auto error = orNoop(onError);
    if (sessionID.empty()) {
        error(invalidSessionId());
        return;
    }
    if (status != CallStatus::ongoing && !endsTheCall(status)) {
        // Initiated has no meaning for a call that exists; a number outside the statuses has no text.
        error(PalveroException("ERROR_INVALID_CALL_STATUS",
                               "A call can be answered with status ongoing, unanswered, rejected, busy, "
                               "cancelled or ended only."));
        return;
    }
    const detail::SessionTicket session = detail::SessionTicket::current();
    const bool ends = endsTheCall(status);
    detail::ApiConnection::updateCallStatus(
        sessionID, status, error, [success, sessionID, session, ends](const std::shared_ptr<Call>& answered) {
            // A caller cancelling the call it placed ends it here too (its ring timer with it); a
            // rejection of any other call, and an "ongoing", leave the active one alone.
            if (ends && sameSession(session)) detail::clearActiveCallIfSession(sessionID);
            success(answered);
        });
}

void Palvero::endCall(const std::string& sessionID, const CallCallback& onSuccess,
                      const ErrorCallback& onError) {
    auto success = orNoop(onSuccess);
    auto error = orNoop(onError);
    if (detail::callState().callFlowMode() == CallFlowMode::direct) {
        // A session started straight from call settings is unknown to the service: it ends here.
        detail::callState().update([](detail::CallValues& v) { v.currentCall = nullptr; });
        if (auto bridge = detail::callsLayer().viewSide()) bridge->endActiveSession();
        success(nullptr);
        return;
    }
    if (sessionID.empty()) {
        error(invalidSessionId());
        return;
    }
    const detail::SessionTicket session = detail::SessionTicket::current();
    detail::ApiConnection::updateCallStatus(
        sessionID, CallStatus::ended, error,
        [success, sessionID, session](const std::shared_ptr<Call>& ended) {
            if (sameSession(session)) detail::clearActiveCallIfSession(sessionID);
            success(ended);
        });
}

std::shared_ptr<Call> Palvero::getActiveCall() {
    return detail::callState().currentCall();
}

std::shared_ptr<Call> Palvero::currentCall() {
    return detail::callState().currentCall();
}

bool Palvero::isCallOngoing() {
    return detail::callState().isCallOngoing();
}

}  // namespace palvero
