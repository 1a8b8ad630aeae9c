// The call view operations of the facade: starting a call view for the active call or straight from
// call settings, the running view's audio outputs, and the size of a call room.
#include <utility>

#include "calls/CallSessionValues.hpp"
#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/CallViewErrors.hpp"
#include "calls/CallViewEvents.hpp"
#include "calls/CallViewTokens.hpp"
#include "calls/CallsLayer.hpp"
#include "calls/RTCVideoChatController.hpp"
#include "calls/RTCVideoController.hpp"
#include "config/ServiceValues.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/calls/CallSettings.hpp"
#include "palvero/model/Call.hpp"
#include "platform/EventLoop.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero {
namespace {

using detail::CallViewCallbacks;
using detail::StartChanges;

PalveroException callNotInitiated() {
    return PalveroException("ERROR_CALL_NOT_INITIATED",
                            "Please initiate/accept a call before calling this method.");
}

std::string region() {
    return detail::facadeState().read([](const detail::FacadeValues& v) { return v.region; });
}

// A call view starts for `call`, which was placed or accepted: its session is one of "/calls", the
// call view flag goes up and the ring timer stops. Answers what changed, for a start that fails.
StartChanges markDefaultStart(const std::shared_ptr<Call>& call) {
    StartChanges changes;
    const std::optional<std::string> sessionId = call->sessionID();
    detail::callState().update([&](detail::CallValues& v) {
        v.callFlowMode = Palvero::CallFlowMode::default_;
        if (!sessionId) return;
        changes.markedOngoing = true;
        changes.wasOngoing = v.isCallOngoing;
        v.isCallOngoing = true;
    });
    if (sessionId) {
        changes.stoppedRingTimer = detail::CallTimer::shared().isRunning();
        changes.ringSessionId = *sessionId;
        detail::CallTimer::shared().stopTimer();
    }
    return changes;
}

}  // namespace

void Palvero::startCall(const std::string& /*sessionID: the session is the active call's*/,
                        const std::shared_ptr<CallView>& inView, const UserCallback& onUserJoined,
                        const UserCallback& onUserLeft, const ParticipantsCallback& onUserListUpdated,
                        const AudioDevicesCallback& onAudioModesUpdated, const ErrorCallback& onError,
                        const CallCallback& onCallEnded) {
    // The call-session controller exists from the first call view operation on: it is the call view's
    // side from then, and reaches for the calls library's events object as it is made.
    detail::callsLayer().chatController();
    std::shared_ptr<Call> active = detail::callState().currentCall();
    if (!active) {
        if (onError) onError(callNotInitiated());
        return;
    }
    if (auto problem = detail::callsFrameworkProblem()) {
        if (onError) onError(*problem);
        return;
    }
    // Checked before anything changes, so that a call that cannot be shown leaves the call state as it was.
    if (!detail::callParties(*active)) {
        if (onError) onError(detail::callPartiesDoNotFit());
        return;
    }
    CallViewCallbacks callbacks{onUserJoined, onUserLeft, onUserListUpdated, onAudioModesUpdated, onCallEnded,
                                onError,      onError};
    platform::eventLoop()->post([active, view = inView, callbacks = std::move(callbacks)]() mutable {
        if (detail::callState().currentCall() != active) {
            // The call ended before its view could start.
            if (callbacks.onError) callbacks.onError(callNotInitiated());
            return;
        }
        StartChanges changes = markDefaultStart(active);
        // The callbacks are in place before the request, so that even a refusal at once reaches them.
        auto start = detail::RTCVideoChatController::shared()->beginStart(active, std::move(callbacks),
                                                                          std::move(changes));
        detail::ApiConnection::createCallTokenForCall(start, view);
    });
}

void Palvero::startCall(const CallSettings& callSettings, const UserCallback& onUserJoined,
                        const UserCallback& onUserLeft, const ParticipantsCallback& onUserListUpdated,
                        const AudioDevicesCallback& onAudioModesUpdated, const ErrorCallback& onError,
                        const CallCallback& onCallEnded) {
    // The call-session controller exists from the first call view operation on: it is the call view's
    // side from then, and reaches for the calls library's events object as it is made.
    detail::callsLayer().chatController();
    if (auto problem = detail::callsFrameworkProblem()) {
        if (onError) onError(*problem);
        return;
    }
    if (!detail::loggedInUserForCall()) {
        if (onError)
            onError(PalveroException("ERROR_USER_NOT_LOGGED_IN",
                                     "Please log in to Palvero before calling this method"));
        return;
    }
    if (callSettings.sessionId().empty()) {
        if (onError)
            onError(PalveroException(
                "ERROR_CALL_SESSION_ID_NOT_FOUND",
                "Call Session ID passed is empty and cannot be found. Please check the session ID"));
        return;
    }
    std::shared_ptr<Call> active = detail::callState().currentCall();
    std::shared_ptr<Call> direct;
    if (active) {
        if (!detail::callParties(*active)) {
            if (onError) onError(detail::callPartiesDoNotFit());
            return;
        }
    } else {
        // The room of a direct call is named after the app; without a stored app id it would be
        // shared by every app that uses the same session id.
        const std::string appId = detail::storedAppId();
        if (appId.empty()) {
            if (onError)
                onError(PalveroException("ERROR_EMPTY_APPID",
                                         "AppID cannot be empty. Please specify a valid appID"));
            return;
        }
        direct = std::make_shared<Call>();
        direct->setSessionID(detail::directSessionId(region(), appId, callSettings.sessionId()));
        direct->setCallStatus(callStatus::ongoing);
        detail::callState().update([&](detail::CallValues& v) {
            v.currentCall = direct;
            v.callFlowMode = CallFlowMode::direct;
        });
    }
    CallViewCallbacks callbacks{onUserJoined, onUserLeft, onUserListUpdated, onAudioModesUpdated, onCallEnded,
                                onError,      onError};
    platform::eventLoop()->post(
        [active, direct, settings = callSettings, callbacks = std::move(callbacks)]() mutable {
            StartChanges changes;
            std::shared_ptr<Call> call = direct;
            if (active) {
                if (detail::callState().currentCall() != active) {
                    if (callbacks.onError) callbacks.onError(callNotInitiated());
                    return;
                }
                changes = markDefaultStart(active);
                call = active;
            } else {
                changes.directCall = direct;
            }
            auto start = detail::RTCVideoChatController::shared()->beginStart(call, std::move(callbacks),
                                                                              std::move(changes));
            detail::ApiConnection::createCallToken(start, std::move(settings));
        });
}

void Palvero::getAudioOutputModes(const AudioModesCallback& onSuccess) {
    // Without a running call view there is nothing to ask, and nothing is reported.
    if (!detail::RTCVideoController::sharedInstance().hasView()) return;
    platform::eventLoop()->post([onSuccess] {
        detail::RTCVideoController::sharedInstance().getAudioModes(
            [onSuccess](std::optional<std::string> reply) {
                if (onSuccess) onSuccess(detail::audioModesFromReply(reply));
            });
    });
}

void Palvero::getCallParticipantCount(const std::string& sessionId, CallFlowMode type,
                                      const ParticipantCountCallback& onSuccess,
                                      const OptionalErrorCallback& onError) {
    const bool isActiveSession = detail::callState().activeSessionId() == sessionId;
    if (!isActiveSession && sessionId.empty()) {
        if (onError)
            onError(PalveroException(
                "ERROR_INVALID_SESSIONID",
                "The provided sessionId cannot be null or empty. Please provide a valid sessionId."));
        return;
    }
    if (!enumFromRaw<CallFlowMode>(rawValue(type))) {
        if (onError)
            onError(
                PalveroException("ERROR_INVALID_TYPE",
                                 "The provided type cannot be null or empty. Please provide a valid type."));
        return;
    }
    const std::string room = type == CallFlowMode::direct
                                 ? detail::directSessionId(region(), detail::storedAppId(), sessionId)
                                 : sessionId;
    detail::ApiConnection::getCallParticipantCount(region(), detail::storedCallsHost(), room, onSuccess,
                                                   [onError](std::optional<PalveroException> error) {
                                                       if (onError) onError(error);
                                                   });
}

}  // namespace palvero
