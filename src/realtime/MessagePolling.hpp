// Fetching messages over REST while the realtime link is given up: the polling timer, the start
// point of each poll and the hand-over of each batch to the incoming dispatch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "rest/ListQueries.hpp"

namespace palvero::detail {

class MessagePolling {
  public:
    /// Messages asked for per poll.
    static constexpr std::int64_t kPollLimit = 100;
    /// The shortest polling period: a stored interval below a second would give a period of 0.
    static constexpr std::int64_t kShortestPeriodMs = 1'000;

    /// Starts polling at the stored interval unless it runs already (or no interval is stored).
    static void startMessagePolling();
    /// The polling timer's period for a stored interval: whole seconds, at least one.
    static std::int64_t pollingPeriodMs(std::int64_t intervalMs);
    /// One poll: the next messages after the latest id or after the start time.
    static void pollMessages();
    /// The query the next poll sends, from the values as they are now.
    static MessagesQuery pollQuery();

    /// A message was received (over the socket or polled): later polls start after `id`.
    static void setLatestMessageId(std::int64_t id);
    /// A polled batch is being delivered: later polls ask by message id only.
    static void polledBatchAccepted();
};

}  // namespace palvero::detail
