// The one dispatch of received messages, fed by "message" frames and by polled batches: the
// latest-message id, then the message, group or call delegate by the kind of message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/SessionGate.hpp"

namespace palvero {
class BaseMessage;
}

namespace palvero::detail {

/// Delivers one message received in `session` (drops this device's own, and every message once that
/// session has ended). Runs on the event loop.
void dispatchIncomingMessage(const std::shared_ptr<BaseMessage>& message,
                             const SessionTicket& session = SessionTicket::current());

/// The reply data of one polling request sent in `session`: its messages are delivered in order, one
/// pause apart, while the realtime link is given up for polling and that session runs. The pauses
/// are scheduled on the event loop.
void processPolledMessages(const std::optional<std::string>& data,
                           const SessionTicket& session = SessionTicket::current());

/// The pause after each polled message, in microseconds: the stored polling time when it is usable,
/// else 5000 divided by the batch size.
std::int64_t polledMessagePauseMicros(std::optional<std::int64_t> storedPollingTime, std::size_t batchSize);

}  // namespace palvero::detail
