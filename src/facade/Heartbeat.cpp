// The heartbeat's timer: started after a login or a restored session, stopped by logout and the reset.
#include "facade/Lifecycle.hpp"
#include "facade/SessionState.hpp"
#include "model/DebugLog.hpp"
#include "platform/EventLoop.hpp"

namespace palvero::detail {

namespace {

constexpr std::int64_t kPingIntervalMs = 60'000;

// One heartbeat. The metrics request is not part of the library yet; the tick keeps its place.
void sendPing() {
    debugLog("Heartbeat tick");
}

}  // namespace

void startPingTimer() {
    // Testing and scheduling under one lock: two starts at once cannot leave two timers running.
    bool started = sessionState().update([](SessionValues& v) {
        if (v.pingTimer && v.pingTimer->isValid()) return false;
        v.pingTimer = platform::eventLoop()->scheduleTimer(kPingIntervalMs, true, [](platform::Timer&) {
            platform::eventLoop()->post(sendPing);
        });
        return true;
    });
    if (started) platform::eventLoop()->post(sendPing);
}

void stopPingTimer() {
    auto timer = sessionState().update([](SessionValues& v) { return std::exchange(v.pingTimer, nullptr); });
    if (timer && timer->isValid()) timer->invalidate();
}

}  // namespace palvero::detail
