// The polling fallback: the polling timer and one poll of the all-conversations message list.
#include "realtime/MessagePolling.hpp"

#include <mutex>

#include "config/SDKUserDefaults.hpp"
#include "model/DebugLog.hpp"
#include "platform/EventLoop.hpp"
#include "realtime/IncomingMessageDispatch.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeLayer.hpp"
#include "realtime/RealtimeState.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::detail {

namespace {

void deliverBatch(const std::optional<std::string>& data, const SessionTicket& session) {
    const auto handler = realtimeLayer().upcall(&RealtimeUpcalls::polledBatch);
    if (handler) {
        handler(data, session);
    } else {
        processPolledMessages(data, session);
    }
}

// Schedules the polling timer into its slot. The slot is tested again here, under the lock, so that
// two starts queued before either ran leave one timer, and a stop since the start wins.
void schedulePollingTimer(std::int64_t intervalMs, std::uint64_t epoch) {
    auto loop = platform::eventLoop();
    realtimeState().update([&](RealtimeValues& v) {
        if (v.reconnectEpoch != epoch || isValid(v.pollingTimer)) return;
        v.pollingTimer = loop->scheduleTimer(MessagePolling::pollingPeriodMs(intervalMs), true,
                                             [](platform::Timer&) { MessagePolling::pollMessages(); });
    });
}

}  // namespace

void MessagePolling::startMessagePolling() {
    const std::optional<std::int64_t> interval = SDKUserDefaults().getPollingTime();
    if (!interval) {
        debugLog("no polling interval is stored; message polling does not start");
        return;
    }
    if (*interval == 0 && !PalveroSocketController::shared()->isAccidentalDisconnect()) return;
    struct Start {
        bool running = false;
        std::uint64_t epoch = 0;
    };
    const Start start = realtimeState().update([](RealtimeValues& v) {
        if (isValid(v.pollingTimer)) return Start{true, v.reconnectEpoch};
        // The first poll asks for what came after the last message seen, else after the last sign of
        // a live link, else after the reconnect window opened.
        if (v.latestMessageId > 0) {
            v.initTimeMillis = 0;
        } else if (v.latestMessageId == 0 && v.lastPongTime != 0) {
            v.initTimeMillis = v.lastPongTime;
        } else {
            v.initTimeMillis = v.reconnectStartTime.value_or(0);
        }
        return Start{false, v.reconnectEpoch};
    });
    if (start.running) return;
    platform::eventLoop()->post(
        [intervalMs = *interval, epoch = start.epoch] { schedulePollingTimer(intervalMs, epoch); });
}

std::int64_t MessagePolling::pollingPeriodMs(std::int64_t intervalMs) {
    const std::int64_t wholeSeconds = intervalMs / 1000 * 1000;
    return wholeSeconds < kShortestPeriodMs ? kShortestPeriodMs : wholeSeconds;
}

MessagesQuery MessagePolling::pollQuery() {
    MessagesQuery query;
    query.limit = kPollLimit;
    realtimeState().read([&](const RealtimeValues& v) {
        query.sentAt = v.initTimeMillis / 1000;
        query.messageId = v.latestMessageId;
    });
    query.direction = affix::append;
    query.polling = true;
    return query;
}

void MessagePolling::pollMessages() {
    const SessionTicket session = SessionTicket::current();
    // A poll slower than the polling period would otherwise overlap the next one, which asks from the
    // same start point and delivers the same messages again.
    const bool busy = realtimeState().update([session](RealtimeValues& v) {
        if (v.pollInFlight == session) return true;
        v.pollInFlight = session;
        return false;
    });
    if (busy) {
        debugLog("the last poll is not answered yet; this tick sends none");
        return;
    }
    ApiConnection::pollMessages(
        pollQuery(), [session](std::optional<std::string> data, std::optional<PalveroException> error) {
            realtimeState().update([session](RealtimeValues& v) {
                if (v.pollInFlight == session) v.pollInFlight.reset();
            });
            if (!session.holds()) {
                debugLog("dropped the reply of a poll of an ended session");
                return;
            }
            if (error) {
                // The next tick asks again with the same start point.
                debugLog("message polling failed:", error->errorCode());
                return;
            }
            deliverBatch(data, session);
        });
}

void MessagePolling::setLatestMessageId(std::int64_t id) {
    realtimeState().update([id](RealtimeValues& v) { v.latestMessageId = id; });
}

void MessagePolling::polledBatchAccepted() {
    realtimeState().update([](RealtimeValues& v) { v.initTimeMillis = 0; });
}

}  // namespace palvero::detail
