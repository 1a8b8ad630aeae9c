// The library's call-session controller: it holds the call whose view is shown, the host app's
// callbacks for that view and the host app's view; it fills the calls library's builder for a
// session, starts it, turns the calls library's events into callbacks with entities and tears the
// session down. Its work runs on the event loop; host-app threads only read and post.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "calls/CallViewSide.hpp"
#include "calls/CallViewStart.hpp"
#include "palvero/Palvero.hpp"

namespace palvero {
class CallSettings;
class CallView;
}  // namespace palvero

namespace palvero::detail {

/// The host app's callbacks of the call view last started; they stay until the next start.
struct CallViewCallbacks {
    Palvero::UserCallback onUserJoined;
    Palvero::UserCallback onUserLeft;
    Palvero::ParticipantsCallback onUserListUpdated;
    Palvero::AudioDevicesCallback onAudioModesUpdated;
    Palvero::CallCallback onCallEnded;
    /// An end request made from the view's end button failed.
    Palvero::ErrorCallback onCallFailed;
    /// The session could not be prepared.
    Palvero::ErrorCallback onError;
};

/// What a start changed in the call state, so that a start that fails can put it back.
struct StartChanges {
    /// The start set the call view flag; it was `wasOngoing` before.
    bool markedOngoing = false;
    bool wasOngoing = false;
    /// The start stopped the ring timer of the call `ringSessionId`.
    bool stoppedRingTimer = false;
    std::string ringSessionId;
    /// The call a start from call settings made active (none had been).
    std::shared_ptr<Call> directCall;
};

class RTCVideoChatController final : public CallViewSide,
                                     public std::enable_shared_from_this<RTCVideoChatController> {
  public:
    /// The calls layer's one instance, made on first use; the call state's call view side from then.
    static std::shared_ptr<RTCVideoChatController> shared();

    /// Begins a start for `call`: the callbacks replace those held, and events and token replies of
    /// earlier starts are dropped from now on. Answers the ticket the token request carries.
    std::shared_ptr<CallViewStart> beginStart(std::shared_ptr<Call> call, CallViewCallbacks callbacks,
                                              StartChanges changes);
    /// True while `number` is the latest start and nothing ended it.
    bool isCurrentStart(std::uint64_t number) const;
    /// True while `number` is the running session (the one whose events are heard).
    bool isCurrentSession(std::uint64_t number) const;
    /// A start that cannot go on: what it changed is put back, then the host app's onError hears `error`.
    void failStart(std::uint64_t number, const PalveroException& error);

    /// The session of a placed or accepted call, in `view`, with the call token.
    void startDefaultSession(std::uint64_t number, const std::shared_ptr<CallView>& view,
                             const std::string& token);
    /// The session described by call settings, with the call token.
    void startSettingsSession(std::uint64_t number, const CallSettings& settings, const std::string& token);

    /// The call whose session is started.
    std::shared_ptr<Call> call() const;

    // The call state's side (CallViewSide).
    void switchCamera() override;
    void muteAudio(bool mute) override;
    void pauseVideo(bool pause) override;
    void setAudioMode(PalveroTypes::AudioMode mode) override;
    void removeAllObjects() override;
    std::shared_ptr<Call> endActiveSession() override;
    void callEnded(const std::shared_ptr<Call>& call) override;

    /// Back to the start values, objects released (tests only).
    void resetForTesting();

    RTCVideoChatController();

  private:
    struct Filled;
    /// A start whose view could not be made.
    void failWithoutView(std::uint64_t number);
    /// The session that starts now: events of earlier sessions are dropped from now on.
    std::uint64_t beginSession();
    void registerEvents(std::uint64_t session);
    void onButtonPressed(std::uint64_t session);
    void sessionTeardown(std::uint64_t session);
    void tearDownObjects();
    CallViewCallbacks callbacks() const;
    /// Ends the running session and any start on its way: later events and replies are dropped.
    void endAll();

    mutable std::mutex mutex_;
    std::shared_ptr<Call> call_;
    CallViewCallbacks callbacks_;
    std::shared_ptr<CallView> rtcCallView_;
    StartChanges changes_;
    std::uint64_t start_ = 0;
    std::uint64_t session_ = 0;
};

/// Runs `work` on the event loop: now when already there, else posted.
void onEventLoop(std::function<void()> work);

}  // namespace palvero::detail
