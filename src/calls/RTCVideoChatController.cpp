// The call-session controller: its starts and sessions, the calls library's events, and the
// teardown (the builder is filled in RTCVideoChatSessions.cpp).
#include "calls/RTCVideoChatController.hpp"

#include <utility>

#include "calls/ActiveCall.hpp"
#include "calls/CallState.hpp"
#include "calls/CallTimer.hpp"
#include "calls/CallViewEvents.hpp"
#include "calls/CallsLayer.hpp"
#include "calls/RTCVideoController.hpp"
#include "config/SessionGate.hpp"
#include "palvero/calls/AudioDevice.hpp"
#include "palvero/calls/CallView.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/User.hpp"
#include "platform/EventLoop.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::detail {
namespace {

using CallStatus = PalveroTypes::callStatus;
using CallFlowMode = PalveroTypes::CallFlowMode;

}  // namespace

// On the loop thread the work is finished when this returns; from any other thread it may still be
// waiting, so a caller must not count on its effect.
void onEventLoop(std::function<void()> work) {
    auto loop = platform::eventLoop();
    if (loop->isLoopThread())
        work();
    else
        loop->post(std::move(work));
}

RTCVideoChatController::RTCVideoChatController() {
    // The calls library is reached from the event loop only.
    platform::eventLoop()->post([] { RTCVideoController::sharedInstance().callingEventsObject(); });
}

std::shared_ptr<RTCVideoChatController> RTCVideoChatController::shared() {
    return callsLayer().chatController();
}

// Every start takes the next number: with start_ at 4 this one gets 5, and a token reply still
// carrying 4 then fails isCurrentStart.
std::shared_ptr<CallViewStart> RTCVideoChatController::beginStart(std::shared_ptr<Call> call,
                                                                  CallViewCallbacks callbacks,
                                                                  StartChanges changes) {
    // Read before `call` is moved into call_ below; a null call gives a ticket without a session
    // id.
    std::optional<std::string> sessionId = call ? call->sessionID() : std::nullopt;
    CallViewCallbacks replaced;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        call_ = std::move(call);
        replaced = std::exchange(callbacks_, std::move(callbacks));
        changes_ = std::move(changes);
        number = ++start_;
    }
    // `replaced` goes here, outside the lock: the host app's captures may do anything when they go.
    return std::make_shared<CallViewStart>(number, std::move(sessionId));
}

bool RTCVideoChatController::isCurrentStart(std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    return number == start_;
}

bool RTCVideoChatController::isCurrentSession(std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    return number == session_;
}

// start_ stays as it is; the number returned here is the one registerEvents binds its handlers to.
std::uint64_t RTCVideoChatController::beginSession() {
    std::lock_guard lock(mutex_);
    changes_ = StartChanges{};  // started: nothing to put back any more
    return ++session_;
}

// Moving both counters on outdates every number handed out so far: from start 5 and session 2 to 6
// and 3, a reply holding 5 or an event holding 2 no longer matches. The callbacks stay, since
// sessionTeardown still reports the end through them.
void RTCVideoChatController::endAll() {
    std::lock_guard lock(mutex_);
    ++start_;
    ++session_;
    changes_ = StartChanges{};
}

std::shared_ptr<Call> RTCVideoChatController::call() const {
    std::lock_guard lock(mutex_);
    return call_;
}

// Answers a copy, so that a host callback runs without mutex_ held; one that calls back into the
// controller would otherwise block on it.
CallViewCallbacks RTCVideoChatController::callbacks() const {
    std::lock_guard lock(mutex_);
    return callbacks_;
}

void RTCVideoChatController::failStart(std::uint64_t number, const PalveroException& error) {
    StartChanges changes;
    std::shared_ptr<Call> call;
    ErrorCallback onError;
    // Asked before mutex_ is taken, so this lock and the one inside RTCVideoController are not
    // nested. While the calls library still has a view, rtcCallView_ is kept for tearDownObjects
    // to take off the screen.
    const bool viewRuns = RTCVideoController::sharedInstance().hasView();
    {
        std::lock_guard lock(mutex_);
        if (number != start_) return;
        // A second failure with the same number stops at the check above, so onError is called at
        // most once for a start.
        ++start_;
        changes = std::exchange(changes_, StartChanges{});
        call = call_;
        onError = callbacks_.onError;
        if (!viewRuns) rtcCallView_.reset();
    }
    // Each value is put back only if the call it belongs to is still the active one; a call that
    // became active in the meantime keeps its own state.
    callState().update([&](CallValues& v) {
        if (changes.directCall && v.currentCall == changes.directCall) v.currentCall = nullptr;
        if (changes.markedOngoing && v.currentCall == call) v.isCallOngoing = changes.wasOngoing;
    });
    // A call that stopped being active while the start was on its way gets no new ring timer.
    if (changes.stoppedRingTimer && callState().isActiveSession(changes.ringSessionId))
        startRingTimer(changes.ringSessionId, SessionTicket::current());
    if (onError) onError(error);
}

// Needs both the loaded library and its events object; without either, no event is registered and
// the session reports nothing through these callbacks.
void RTCVideoChatController::registerEvents(std::uint64_t session) {
    RTCVideoController& rtc = RTCVideoController::sharedInstance();
    auto calls = rtc.framework();
    auto events = rtc.callingEvents();
    if (!calls || !events) return;
    using Handler = std::function<void(RTCVideoChatController&, const std::optional<std::string>&)>;
    // The calls library keeps the handlers; a shared pointer in them would keep the controller
    // alive as long as they exist.
    const std::weak_ptr<RTCVideoChatController> weak = weak_from_this();
    // Every handler first checks that its session still runs: an event of a session that has ended
    // does nothing.
    auto on = [&](const char* event, Handler handler) {
        calls->onEvent(*events, event,
                       [weak, session, handler = std::move(handler)](std::optional<std::string> text) {
                           auto self = weak.lock();
                           if (self && self->isCurrentSession(session)) handler(*self, text);
                       });
    };
    on("RTCEventOnButtonPressed:",
       [session](RTCVideoChatController& self, const auto&) { self.onButtonPressed(session); });
    on("RTCEventOnCallEnded:", [session](RTCVideoChatController& self, const auto&) {
        if (RTCVideoController::sharedInstance().hasView()) self.sessionTeardown(session);
    });
    // The spelling is part of the name given to the calls library, so tidying it would ask for a
    // different event.
    on("RTCEventOnUserJoinned:", [](RTCVideoChatController& self, const std::optional<std::string>& text) {
        auto user = userFromEvent(text);
        // Looked up when the event arrives, not at registration. Text that yields no user calls
        // nothing.
        auto callback = self.callbacks().onUserJoined;
        if (user && callback) callback(user);
    });
    on("RTCEventOnLeft:", [](RTCVideoChatController& self, const std::optional<std::string>& text) {
        auto user = userFromEvent(text);
        auto callback = self.callbacks().onUserLeft;
        if (user && callback) callback(user);
    });
    on("RTCEventOnUserListChanged:",
       [](RTCVideoChatController& self, const std::optional<std::string>& text) {
           if (auto callback = self.callbacks().onUserListUpdated) callback(usersFromEvent(text));
       });
    on("RTCEventOnAudioDeviceListChanged:",
       [](RTCVideoChatController& self, const std::optional<std::string>& text) {
           if (auto callback = self.callbacks().onAudioModesUpdated) callback(audioDevicesFromEvent(text));
       });
}

// A direct call ends on this device at once. Any other call first asks the server to mark it
// ended, and the reply decides which callback is heard.
void RTCVideoChatController::onButtonPressed(std::uint64_t session) {
    if (callState().callFlowMode() == CallFlowMode::direct) {
        // Left true, this flag would make outgoingCallAccepted swallow the first acceptance of the
        // next group call.
        callState().update([](CallValues& v) { v.groupCallAcceptedReported = false; });
        sessionTeardown(session);
        return;
    }
    std::shared_ptr<Call> call = this->call();
    if (!call || !call->sessionID()) return;
    const std::weak_ptr<RTCVideoChatController> weak = weak_from_this();
    // A failed request leaves the active call and the session untouched, so the button can be
    // pressed again.
    ApiConnection::updateCallStatus(
        *call->sessionID(), CallStatus::ended,
        [weak, session](const PalveroException& error) {
            auto self = weak.lock();
            if (!self || !self->isCurrentSession(session)) return;
            if (auto callback = self->callbacks().onCallFailed) callback(error);
        },
        [weak, session](const std::shared_ptr<Call>& ended) {
            auto self = weak.lock();
            // The session may have ended while the request was on its way; its reply then neither
            // clears the active call nor calls back.
            if (!self || !self->isCurrentSession(session)) return;
            clearActiveCall();
            if (auto callback = self->callbacks().onCallEnded) callback(ended);
        });
}

void RTCVideoChatController::tearDownObjects() {
    RTCVideoController& rtc = RTCVideoController::sharedInstance();
    // Must come before removeAllObjects: the message is forwarded to the view held, and once that
    // is released it would be silently skipped.
    rtc.endCallSession();
    rtc.removeAllObjects();
    std::shared_ptr<CallView> view;
    {
        std::lock_guard lock(mutex_);
        view = std::exchange(rtcCallView_, nullptr);
    }
    if (view) view->removeFromSuperview();
}

void RTCVideoChatController::sessionTeardown(std::uint64_t session) {
    if (!isCurrentSession(session)) return;
    // Goes first, so that an end event raised while the objects are torn down finds its session
    // outdated and does not start a second teardown.
    endAll();
    tearDownObjects();
    // The session is over: the call is no longer ongoing and no ring timer may mark it afterwards.
    std::shared_ptr<Call> ended = callState().update([](CallValues& v) {
        v.isCallOngoing = false;
        // Takes the call out and hands it over in the same update. It is null when no call was
        // active, and onCallEnded still runs with it.
        return std::exchange(v.currentCall, nullptr);
    });
    CallTimer::shared().stopTimer();
    if (auto callback = callbacks().onCallEnded) callback(ended);
}

void RTCVideoChatController::switchCamera() {
    onEventLoop([] {
        // The view is checked when the work runs, not when it is posted, as the session may end in
        // between.
        RTCVideoController& rtc = RTCVideoController::sharedInstance();
        if (rtc.hasView()) rtc.switchCameraSource();
    });
}

void RTCVideoChatController::muteAudio(bool mute) {
    onEventLoop([mute] {
        RTCVideoController& rtc = RTCVideoController::sharedInstance();
        if (!rtc.hasView()) return;
        mute ? rtc.muteAudio() : rtc.unMuteAudio();
    });
}

void RTCVideoChatController::pauseVideo(bool pause) {
    onEventLoop([pause] {
        RTCVideoController& rtc = RTCVideoController::sharedInstance();
        if (!rtc.hasView()) return;
        pause ? rtc.pauseVideo() : rtc.unPauseVideo();
    });
}

void RTCVideoChatController::setAudioMode(PalveroTypes::AudioMode mode) {
    // A number outside the modes is sent as the speaker.
    const std::int64_t raw = rawValue(mode);
    // A raw value of 2 gives that mode's own text, while 0 or 7 gives "SPEAKER". The text is
    // owned, so it outlives the caller when the work is posted.
    const std::string text(raw >= 1 && raw <= 3 ? toString(mode) : std::string_view("SPEAKER"));
    onEventLoop([text] {
        RTCVideoController& rtc = RTCVideoController::sharedInstance();
        if (rtc.hasView()) rtc.setAudioMode(text);
    });
}

void RTCVideoChatController::removeAllObjects() {
    // Holding itself keeps the controller alive until posted work has run; it must therefore be
    // owned by a shared pointer.
    onEventLoop([self = shared_from_this()] {
        // Also a start still waiting for its token: the call it was for has ended.
        self->endAll();
        if (RTCVideoController::sharedInstance().hasView()) self->tearDownObjects();
    });
}

// Off the loop, the call state is cleared here while the teardown may still be waiting.
// onCallEnded is not called on this path: the caller gets the ended call instead, or null when
// there is no view or no active call.
std::shared_ptr<Call> RTCVideoChatController::endActiveSession() {
    if (!RTCVideoController::sharedInstance().hasView()) return nullptr;
    removeAllObjects();
    std::shared_ptr<Call> ended = callState().update([](CallValues& v) {
        v.isCallOngoing = false;
        return std::exchange(v.currentCall, nullptr);
    });
    // Changes only the object in memory; no request is sent from here.
    if (ended) ended->setCallStatus(CallStatus::ended);
    return ended;
}

void RTCVideoChatController::callEnded(const std::shared_ptr<Call>& call) {
    if (auto callback = callbacks().onCallEnded) callback(call);
}

void RTCVideoChatController::resetForTesting() {
    RTCVideoController::sharedInstance().resetForTesting();
    CallViewCallbacks dropped;
    {
        std::lock_guard lock(mutex_);
        // The counters move on instead of returning to zero, so handlers and replies left from
        // before the reset stay outdated.
        ++start_;
        ++session_;
        call_.reset();
        dropped = std::exchange(callbacks_, CallViewCallbacks{});
        rtcCallView_.reset();
        changes_ = StartChanges{};
    }
}

}  // namespace palvero::detail
