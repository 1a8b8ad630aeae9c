// The reconnect policy: the retry window, the fallback to polling and the 30-second socket retry.
#include "realtime/ReconnectPolicy.hpp"

#include <array>

#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "config/Settings.hpp"
#include "model/DebugLog.hpp"
#include "platform/EventLoop.hpp"
#include "realtime/ConnectionNotices.hpp"
#include "realtime/MessagePolling.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

using Status = PalveroTypes::ConnectionStatus;

namespace {

void connectWhenNotConnected() {
    auto controller = PalveroSocketController::shared();
    if (!controller->isConnected()) controller->connect();
}

// Schedules the 30-second retry into its slot. The slot is tested again here, under the lock, so
// that two starts queued before either ran leave one timer, and a stop since the start wins.
void scheduleRealtimeReconnectTimer(std::uint64_t epoch) {
    auto loop = platform::eventLoop();
    realtimeState().update([&](RealtimeValues& v) {
        if (v.reconnectEpoch != epoch || isValid(v.realtimeReconnectTimer)) return;
        v.realtimeReconnectTimer =
            loop->scheduleTimer(ReconnectPolicy::kRealtimeRetryIntervalMs, true, [](platform::Timer&) {
                debugLog("here trying to reconnect to ws via star serivices");
                connectWhenNotConnected();
            });
    });
}

// Empties the named slots and stops their timers outside the lock; moves the epoch on first.
template <std::size_t N>
void stopSlots(const std::array<std::shared_ptr<platform::Timer> RealtimeValues::*, N>& slots,
               bool clearWindowStart) {
    std::array<std::shared_ptr<platform::Timer>, N> stopped;
    realtimeState().update([&](RealtimeValues& v) {
        ++v.reconnectEpoch;
        for (std::size_t i = 0; i < N; ++i) stopped[i] = std::exchange(v.*slots[i], nullptr);
        if (clearWindowStart) v.reconnectStartTime = 0;
    });
    for (auto& timer : stopped)
        if (timer) timer->invalidate();
}

}  // namespace

void ReconnectPolicy::tryToReconnectInitiated() {
    debugLog("here reached inside tryToReconnectInitiated");
    const std::int64_t now = platform::eventLoop()->now();

    struct Decision {
        bool connected = false;
        bool insideWindow = false;
    };
    const Decision d = realtimeState().update([now](RealtimeValues& v) {
        Decision out;
        out.connected = v.connectionStatus == Status::connected;
        if (out.connected) return out;
        // The first attempt opens the window, once: its retry may be connecting for a few ticks. A
        // window that was never opened (attempts went past 1 while polling ran) opens now rather than
        // counting as over, so the socket is still retried.
        if ((v.reconnectAttempts == 1 && !isValid(v.pollingTimer) && !v.reconnectWindowOpened) ||
            !v.reconnectStartTime) {
            v.reconnectStartTime = now;
            v.reconnectWindowOpened = true;
        }
        out.insideWindow = v.reconnectAttempts <= kMaxAttempts && now - *v.reconnectStartTime <= kWindowMs;
        return out;
    });
    if (d.connected) return;

    if (d.insideWindow) {
        // The two-second tick is the pause between attempts: retry now, unless the last attempt is
        // still connecting (its failure is counted, and the next tick retries).
        if (!PalveroSocketController::shared()->isConnecting()) retryConnect();
        return;
    }
    if (facadeState().read([](const FacadeValues& v) { return v.denyFallBackToPolling; })) {
        startRealtimeReconnectTimer();
        return;
    }

    debugLog("Starting message polling");
    // Polled batches are delivered to a registered login only. A logged-in user whose link never
    // authenticated (its first connect failed) is registered here, as a login in polling mode is.
    SDKUserDefaults().setBool(SDKUserDefaults::isRegisteredForXmpp, true);
    MessagePolling::startMessagePolling();
    PalveroSocketController::shared()->setIsAccidentalDisconnect(true);
    const bool throttled = realtimeState().update([](RealtimeValues& v) {
        if (v.connectionStatus != Status::connecting) return false;
        v.connectionStatus = Status::featureThrottled;
        return true;
    });
    if (throttled) notifyConnection(ConnectionNotice::featureThrottled);

    // The 30-second retry waits for the polling timer to be running; a later tick gets here again.
    // It starts also when the window ran out before the attempts did (connects that fail slowly):
    // the socket is tried again until it is back.
    if (!realtimeState().read([](const RealtimeValues& v) { return isValid(v.pollingTimer); })) return;
    debugLog("here real time Reconnect timer is starting");
    startRealtimeReconnectTimer();
}

void ReconnectPolicy::retryConnect() {
    // Not counted here: the attempt counts once, when it fails (the controller's drop handling).
    connectWhenNotConnected();
}

void ReconnectPolicy::startRealtimeReconnectTimer() {
    const auto [running, epoch] = realtimeState().read([](const RealtimeValues& v) {
        return std::pair{isValid(v.realtimeReconnectTimer), v.reconnectEpoch};
    });
    if (running) return;
    platform::eventLoop()->post([epoch = epoch] { scheduleRealtimeReconnectTimer(epoch); });
}

void ReconnectPolicy::connectOrPoll(const std::shared_ptr<Settings>& settings) {
    if (!settings) {
        debugLog("connectOrPoll: no settings are held; nothing is connected or polled");
        return;
    }
    if (facadeState().read([](const FacadeValues& v) { return v.pollingEnabled; })) {
        const std::int64_t now = platform::eventLoop()->now();
        realtimeState().update([now](RealtimeValues& v) { v.reconnectStartTime = now; });
        PalveroSocketController::shared()->setIsAccidentalDisconnect(true);
        MessagePolling::startMessagePolling();
        notifyConnection(ConnectionNotice::featureThrottled);
        return;
    }
    connectWhenNotConnected();
}

void ReconnectPolicy::realtimeAuthenticated() {
    using Slot = std::shared_ptr<platform::Timer> RealtimeValues::*;
    stopSlots(std::array<Slot, 3>{&RealtimeValues::realtimeReconnectTimer, &RealtimeValues::pollingTimer,
                                  &RealtimeValues::pacedReconnectTimer},
              true);
    realtimeState().update([](RealtimeValues& v) {
        v.pacedReconnects = 0;
        v.throttledNoticeSent = false;
        v.reconnectWindowOpened = false;
    });
}

void ReconnectPolicy::stopTimers() {
    using Slot = std::shared_ptr<platform::Timer> RealtimeValues::*;
    stopSlots(std::array<Slot, 4>{&RealtimeValues::realtimeReconnectTimer, &RealtimeValues::pollingTimer,
                                  &RealtimeValues::reconnectTimer, &RealtimeValues::pacedReconnectTimer},
              false);
    realtimeState().update([](RealtimeValues& v) {
        v.pacedReconnects = 0;
        v.throttledNoticeSent = false;
        v.reconnectWindowOpened = false;
        v.pollInFlight.reset();
    });
}

}  // namespace palvero::detail
