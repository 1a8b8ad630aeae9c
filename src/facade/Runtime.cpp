// The composition root. It makes every layer's state, bottom to top, and hands each layer that calls
// up the handlers of the layers above it. Read it top to bottom: first each call that goes up a layer
// and where it lands, then the runtime that connects them, then each layer's way to its state.
#include "facade/Runtime.hpp"

#include <utility>

#include "calls/CallReply.hpp"
#include "calls/CallState.hpp"
#include "calls/CallViewTokens.hpp"
#include "calls/IncomingCallStatus.hpp"
#include "config/DelegateRegistry.hpp"
#include "facade/SessionSteps.hpp"
#include "palvero/model/Call.hpp"
#include "platform/RuntimeShutdown.hpp"
#include "realtime/IncomingMessageDispatch.hpp"
#include "realtime/MessagePolling.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/PalveroSocketsIncomingDataController.hpp"
#include "realtime/ReconnectPolicy.hpp"

namespace palvero::detail {
namespace {

// ---- rest -> facade: the replies of login, logout, the settings fetch and the heartbeat ----------

class FacadeLoginReplies final : public LoginReplies {
  public:
    void processSettingsResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                 ErrorCallback onError, SettingsCallback onSuccess,
                                 std::uint64_t login) override {
        detail::processSettingsResponse(data, error, orNoop(std::move(onError)), orNoop(std::move(onSuccess)),
                                        login);
    }
    void processLoginResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                              ErrorCallback onError, std::string authToken, UserCallback onSuccess,
                              std::uint64_t login) override {
        detail::processLoginResponse(data, error, orNoop(std::move(onError)), authToken,
                                     orNoop(std::move(onSuccess)), login);
    }
    void processMeResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                           std::string settingsHash, std::string authToken) override {
        detail::processMeResponse(data, error, settingsHash, authToken);
    }
    void processAuthTokenResponse(std::optional<std::string> data, std::optional<PalveroException> error,
                                  UserCallback onSuccess, ErrorCallback onError,
                                  std::uint64_t login) override {
        detail::processAuthTokenResponse(data, error, orNoop(std::move(onSuccess)),
                                         orNoop(std::move(onError)), login);
    }
    void onPingResponse(std::optional<std::string> data, std::optional<PalveroException> error) override {
        detail::onPingResponse(data, error);
    }
    void releaseLoginInProgress(std::uint64_t login) override { loginGuard().release(login); }
    // The logout ended its session, and the login guard with it: what runs now is the next
    // session's (the new user of a switch), which the old session's reply must leave alone.
    void logoutAnswered() override {}
    void onLoginFailed(const PalveroException& error, std::uint64_t login) override {
        // Only a "/me" login that could not be sent ends here: the guard it holds is given back.
        loginGuard().release(login);
        if (auto delegate = delegates().login.get()) delegate->onLoginFailed(error);
    }
    SourceValues sourceValues() override {
        return sessionState().read([](const SessionValues& v) {
            return SourceValues{v.sourceLanguage, v.sourcePlatform, v.sourceResource};
        });
    }
};

// ---- rest -> calls: the "/calls" replies and the active call's facts that request bodies carry ----

class CallsReplyReading final : public CallReplies {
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

// ---- rest -> calls: the call-token replies that start a call view's session ----------------------

class CallViewTokenReplies final : public CallTokenReplies {
  public:
    void handleSettingsSessionToken(std::shared_ptr<CallTokenController> controller,
                                    CallSettings callSettings, std::optional<std::string> data,
                                    std::optional<PalveroException> error) override {
        detail::handleSettingsSessionToken(controller, callSettings, data, error);
    }
    void handleDefaultSessionToken(std::shared_ptr<CallTokenController> controller,
                                   std::shared_ptr<CallView> callView, std::optional<std::string> data,
                                   std::optional<PalveroException> error) override {
        detail::handleDefaultSessionToken(controller, callView, data, error);
    }
};

// ---- realtime (incoming frames, polled messages) -> realtime (reconnect policy, polling) ----------

class ReconnectOnIncoming final : public IncomingSessionEvents {
  public:
    void realtimeAuthenticated() override { ReconnectPolicy::realtimeAuthenticated(); }
    void setLatestMessageId(std::int64_t id) override { MessagePolling::setLatestMessageId(id); }
    void polledBatchAccepted() override { MessagePolling::polledBatchAccepted(); }
};

// ---- realtime (incoming call messages) -> calls ---------------------------------------------------

class CallsOnIncoming final : public IncomingCallEvents {
  public:
    void checkCallStatusBy(const std::shared_ptr<Call>& call) override { detail::checkCallStatusBy(call); }
};

// The handlers of the runtime itself, one per route; the test seam falls back on them.

RestUpcalls ownRestUpcalls() {
    return RestUpcalls{.login = std::make_shared<FacadeLoginReplies>(),
                       .calls = std::make_shared<CallsReplyReading>(),
                       .callTokens = std::make_shared<CallViewTokenReplies>()};
}

RealtimeUpcalls ownRealtimeUpcalls() {
    return RealtimeUpcalls{
        .session = std::make_shared<ReconnectOnIncoming>(),
        .calls = std::make_shared<CallsOnIncoming>(),
        // realtime -> facade: the outgoing frames' "user"
        .loggedInUser = [] { return loggedInUser(); },
        // realtime -> realtime: text frames to the frame reader, the reconnect timer's tick to the
        // reconnect policy, polled batches to the message reader
        .incomingText = [](const std::string& text,
                           const SessionTicket& session) { didReceiveIncomingFrame(text, session); },
        .reconnectTick = [] { ReconnectPolicy::tryToReconnectInitiated(); },
        .polledBatch = [](const std::optional<std::string>& data,
                          const SessionTicket& session) { processPolledMessages(data, session); },
    };
}

}  // namespace

// ---- the runtime ----------------------------------------------------------------------------------

Runtime::Runtime()
    : rest(ownRestUpcalls()),
      realtime(ownRealtimeUpcalls()),
      // calls -> facade: the logged-in user of call views and call parties
      calls([] { return loggedInUser(); }) {}

Runtime& Runtime::instance() {
    // The one process-wide object that holds the library's state. Never destroyed: replies and
    // timers may still reach their layers from other threads while the process exits.
    static Runtime* const runtime = new Runtime();
    return *runtime;
}

void Runtime::shutdown() {
    // The secure store's worker first: the loop still takes its last outcomes.
    stopSecureStore();
    platform::shutdownRuntime();
    forgetTheRun();
}

void Runtime::forgetTheRun() {
    // Nothing runs any more that could touch these: the loop and the workers have stopped. Each
    // timer is invalidated as its slot is emptied, so none is taken for running by the next start.
    // What is still on its way for the run that ended belongs to a session that is over.
    endSession();
    PalveroSocketController::resetShared();
    realtime.state.reset();
    realtime.dispatchDefaults.update([](DispatchDefaults& d) { d = DispatchDefaults{}; });
    calls.ringTimer.stopTimer();
    calls.state.update([](CallValues& v) { v = CallValues{}; });
    session.reset([](const SessionValues& ended, SessionValues& fresh) {
        fresh.isInitialised = ended.isInitialised;
        fresh.sourceResource = ended.sourceResource;
        fresh.sourcePlatform = ended.sourcePlatform;
        fresh.sourceLanguage = ended.sourceLanguage;
    });
    loginGuard.release();
    config.values.update([](FacadeValues& v) {
        v.resourceId.clear();
        v.sessionResetLocally = false;
    });
    cache.database.close();
}

}  // namespace palvero::detail

// ---- each layer's way to its state ------------------------------------------------------------------

namespace palvero::platform {

PlatformLayer& platformLayer() {
    return detail::Runtime::instance().platform;
}

}  // namespace palvero::platform

namespace palvero::detail {

ModelLayer& modelLayer() {
    return Runtime::instance().model;
}

ConfigLayer& configLayer() {
    return Runtime::instance().config;
}

RestLayer& restLayer() {
    return Runtime::instance().rest;
}

CacheLayer& cacheLayer() {
    return Runtime::instance().cache;
}

RealtimeLayer& realtimeLayer() {
    return Runtime::instance().realtime;
}

CallsLayer& callsLayer() {
    return Runtime::instance().calls;
}

// ---- the test seam ----------------------------------------------------------------------------------

namespace {

template <class Upcalls, class T>
void replaceRoute(Upcalls current, Upcalls own, T Upcalls::*route, T replacement, auto& layer) {
    current.*route = replacement ? std::move(replacement) : std::move(own.*route);
    layer.replaceUpcalls(std::move(current));
}

}  // namespace

void Runtime::Testing::setLoginReplies(std::shared_ptr<LoginReplies> replies) {
    replaceRoute(restLayer().upcalls(), ownRestUpcalls(), &RestUpcalls::login, std::move(replies),
                 restLayer());
}
void Runtime::Testing::setCallReplies(std::shared_ptr<CallReplies> replies) {
    replaceRoute(restLayer().upcalls(), ownRestUpcalls(), &RestUpcalls::calls, std::move(replies),
                 restLayer());
}
void Runtime::Testing::setCallTokenReplies(std::shared_ptr<CallTokenReplies> replies) {
    replaceRoute(restLayer().upcalls(), ownRestUpcalls(), &RestUpcalls::callTokens, std::move(replies),
                 restLayer());
}
void Runtime::Testing::setIncomingSessionEvents(std::shared_ptr<IncomingSessionEvents> events) {
    replaceRoute(realtimeLayer().upcalls(), ownRealtimeUpcalls(), &RealtimeUpcalls::session,
                 std::move(events), realtimeLayer());
}
void Runtime::Testing::setIncomingCallEvents(std::shared_ptr<IncomingCallEvents> events) {
    replaceRoute(realtimeLayer().upcalls(), ownRealtimeUpcalls(), &RealtimeUpcalls::calls, std::move(events),
                 realtimeLayer());
}
void Runtime::Testing::setIncomingText(
    std::function<void(const std::string& text, const SessionTicket& session)> reader) {
    replaceRoute(realtimeLayer().upcalls(), ownRealtimeUpcalls(), &RealtimeUpcalls::incomingText,
                 std::move(reader), realtimeLayer());
}
void Runtime::Testing::setReconnectTick(std::function<void()> tick) {
    replaceRoute(realtimeLayer().upcalls(), ownRealtimeUpcalls(), &RealtimeUpcalls::reconnectTick,
                 std::move(tick), realtimeLayer());
}
void Runtime::Testing::setPolledBatch(
    std::function<void(const std::optional<std::string>& data, const SessionTicket& session)> reader) {
    replaceRoute(realtimeLayer().upcalls(), ownRealtimeUpcalls(), &RealtimeUpcalls::polledBatch,
                 std::move(reader), realtimeLayer());
}
void Runtime::Testing::setLoggedInUser(std::function<std::shared_ptr<User>()> source) {
    replaceRoute(realtimeLayer().upcalls(), ownRealtimeUpcalls(), &RealtimeUpcalls::loggedInUser,
                 std::move(source), realtimeLayer());
}
void Runtime::Testing::setCallViewSide(std::shared_ptr<CallViewSide> side) {
    callsLayer().replaceViewSide(std::move(side));
}

}  // namespace palvero::detail
