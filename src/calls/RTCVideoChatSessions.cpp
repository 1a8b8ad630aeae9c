// The session starts of the call-session controller: filling the calls library's builder for a
// placed or accepted call, or from call settings, then making and starting the view.
#include <utility>

#include "calls/CallSessionValues.hpp"
#include "calls/CallState.hpp"
#include "calls/CallViewErrors.hpp"
#include "calls/RTCVideoChatController.hpp"
#include "calls/RTCVideoController.hpp"
#include "palvero/calls/CallSettings.hpp"
#include "palvero/calls/CallView.hpp"
#include "palvero/model/Call.hpp"

namespace palvero::detail {
namespace {

using CallFlowMode = PalveroTypes::CallFlowMode;

// A missing view is passed on to the builder as a null handle.
void* handleOf(const std::shared_ptr<CallView>& view) {
    return view ? view->nativeHandle() : nullptr;
}

// Sends the setters of one builder in the order they are written.
class BuilderFill {
  public:
    BuilderFill(std::shared_ptr<const platform::CallsFramework> calls,
                std::shared_ptr<platform::CallsObject> builder)
        : calls_(std::move(calls)), builder_(std::move(builder)) {}
    // Test this before the first setter: the setters and region() dereference both pointers
    // unchecked.
    explicit operator bool() const { return calls_ && builder_; }

    // Returning the fill itself lets setters be chained; chained calls run left to right, so the
    // builder receives them in the written order.
    BuilderFill& text(const std::string& setter, const std::string& value) {
        calls_->sendText(*builder_, setter, value);
        return *this;
    }
    BuilderFill& flag(const std::string& setter, bool value) {
        calls_->sendBool(*builder_, setter, value);
        return *this;
    }
    BuilderFill& json(const std::string& setter, const Json& value) {
        calls_->sendJson(*builder_, setter, value.dump());
        return *this;
    }
    BuilderFill& view(const std::string& setter, void* handle) {
        calls_->sendView(*builder_, setter, handle);
        return *this;
    }
    /// The region the builder answers (empty when it answers none).
    std::string region() const { return calls_->readText(*builder_, "region").value_or(""); }

  private:
    std::shared_ptr<const platform::CallsFramework> calls_;
    std::shared_ptr<platform::CallsObject> builder_;
};

// Wraps the same builder object that RTCVideoController holds, which palveroRTCViewObject later
// gives to the view. When no library is loaded or no builder is held, the result tests false.
BuilderFill makeBuilder() {
    RTCVideoController& rtc = RTCVideoController::sharedInstance();
    rtc.palveroRTCViewBuilderObject();
    return BuilderFill(rtc.framework(), rtc.palveroRTCViewBuilder());
}

bool isAudioCall(const Call& call) {
    return call.callType() == PalveroTypes::CallType::audio;
}

}  // namespace

// Fills the builder, makes the view from it, starts it, then listens for events. Failures before
// the view starts go through failStart, which restores the call state and tells the host app; an
// outdated start number returns silently, since its callbacks have been replaced or its session
// ended.
void RTCVideoChatController::startDefaultSession(std::uint64_t number, const std::shared_ptr<CallView>& view,
                                                 const std::string& token) {
    RTCVideoController& rtc = RTCVideoController::sharedInstance();
    if (!isCurrentStart(number) || rtc.hasView()) return;  // one session at a time
    std::shared_ptr<Call> call = this->call();
    if (!call || !call->sessionID()) return;
    {
        std::lock_guard lock(mutex_);
        // Kept so that tearDownObjects can take the view off the screen; failStart drops it again
        // if the session doesn't come about.
        rtcCallView_ = view;
    }
    BuilderFill fill = makeBuilder();
    if (!fill) return failStart(number, frameworkMissing());
    fill.flag("setDefaultLayout:", true)
        .flag("setIsInitiator:", false)
        .text("setSessionID:", *call->sessionID())
        .text("setMode:", "DEFAULT")
        .text("setAppID:", storedAppId())
        .text("setRegion:", callSessionRegion());
    // A statement of its own because region() reads back from the builder what it answers after
    // setRegion: was sent.
    fill.json("setAnalyticsSettings:", analyticsSettings(fill.region()))
        .flag("setIsSingleMode:", true)
        .view("setView:", handleOf(view))
        .flag("setStartAudioMuted:", false)
        .flag("setStartVideoMuted:", false)
        .flag("setIsAudioOnly:", isAudioCall(*call));

    std::optional<CallParties> parties = callParties(*call);
    if (!parties) {
        // The builder already exists at this point, so it is released before the failure is
        // reported. startSettingsSession works out the parties before making its builder and has
        // nothing to release there.
        rtc.removeAllObjects();
        return failStart(number, callPartiesDoNotFit());
    }
    fill.flag("setIsConference:", parties->isGroupCall);
    // Replaces the false sent at the start of the filling, now that callParties has told who
    // placed the call.
    if (parties->initiatedHere) fill.flag("setIsInitiator:", true);
    fill.json("setRtcUser:", rtcUserDictionary(token))
        .json("setRtcReveiver:", parties->receiver)
        .text("setDomain:", storedCallsHost())
        .json("setRtcInitiator:", parties->initiator);

    // Hands the held builder to the new view, so the setters above have to be done by now.
    rtc.palveroRTCViewObject();
    if (!rtc.hasView()) return failWithoutView(number);
    rtc.startSession();
    rtc.callingEventsObject();
    // beginSession runs first, as the argument: it issues the number the handlers will carry and
    // drops the put-back record. With session_ at 0, the handlers are registered for session 1.
    // The event source must be made before this, because registerEvents looks it up.
    registerEvents(beginSession());
}

// Follows the same path as startDefaultSession, but layout, buttons and modes come from the
// settings, and a call without a session ID is accepted and sent as empty text.
void RTCVideoChatController::startSettingsSession(std::uint64_t number, const CallSettings& settings,
                                                  const std::string& token) {
    RTCVideoController& rtc = RTCVideoController::sharedInstance();
    if (!isCurrentStart(number) || rtc.hasView()) return;
    std::shared_ptr<Call> call = this->call();
    if (!call) return;
    {
        std::lock_guard lock(mutex_);
        rtcCallView_ = settings.callView();
    }
    const Json user = rtcUserDictionary(token);

    // In flows other than the default one these stay as they are: empty receiver and initiator
    // objects, no conference, and audio-only as the settings say.
    CallParties parties{Json::object(), Json::object(), false, false};
    bool initiator = false;
    bool audioOnly = settings.audioOnly();
    if (callState().callFlowMode() == CallFlowMode::default_) {
        std::optional<CallParties> found = callParties(*call);
        if (!found) return failStart(number, callPartiesDoNotFit());
        parties = std::move(*found);
        // A group call counts as initiated here whoever placed it: initiatedHere false with
        // isGroupCall true gives true. startDefaultSession looks at initiatedHere alone.
        initiator = parties.initiatedHere || parties.isGroupCall;
        // In the default flow the call's own type overrides the settings' audio-only choice.
        audioOnly = isAudioCall(*call);
    }

    BuilderFill fill = makeBuilder();
    if (!fill) return failStart(number, frameworkMissing());
    fill.text("setAppID:", storedAppId())
        .flag("setDefaultLayout:", settings.defaultLayout())
        .view("setView:", handleOf(settings.callView()))
        .text("setSessionID:", call->sessionID().value_or(""))
        .flag("setIsInitiator:", initiator)
        .json("setRtcUser:", user)
        .json("setRtcReveiver:", parties.receiver)
        .json("setRtcInitiator:", parties.initiator)
        .flag("setIsAudioOnly:", audioOnly)
        .flag("setIsConference:", parties.isGroupCall)
        // Each of these holds true when the button is to be hidden.
        .flag("setEndCallButtonDisable:", settings.showEndCallButton())
        .flag("setSwitchCameraButtonDisable:", settings.showSwitchCameraButton())
        .flag("setMuteAudioButtonDisable:", settings.showMuteAudioButton())
        .flag("setPauseVideoButtonDisable:", settings.showPauseVideoButton())
        .flag("setAudioModeButtonDisable:", settings.showAudioModeButton())
        .text("setMode:", std::string(toString(settings.callMode())))
        .flag("setStartAudioMuted:", settings.startAudioMuted())
        .flag("setStartVideoMuted:", settings.startVideoMuted())
        .text("setDefaultAudioMode:", std::string(toString(settings.defaultAudioMode())))
        .text("setRegion:", callSessionRegion());
    // Again separate, so that the region is read back after setRegion: has reached the builder.
    fill.json("setAnalyticsSettings:", analyticsSettings(fill.region()))
        .text("setDomain:", storedCallsHost());

    // Made before the view here; if the view then can't be made, failWithoutView releases this
    // object along with the builder.
    rtc.callingEventsObject();
    rtc.palveroRTCViewObject();
    if (!rtc.hasView()) return failWithoutView(number);
    rtc.startSession();
    registerEvents(beginSession());
}

void RTCVideoChatController::failWithoutView(std::uint64_t number) {
    // A calls library without the view class: what was made for the session goes back.
    RTCVideoController::sharedInstance().removeAllObjects();
    // Runs after the release, so hasView is false and failStart also lets go of the host app's
    // view. The host app gets the same error as when no builder could be made.
    failStart(number, frameworkMissing());
}

}  // namespace palvero::detail
