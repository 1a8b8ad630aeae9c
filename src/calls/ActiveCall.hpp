// The steps that end the active call or mark it unanswered, shared by the call operations, the
// incoming call messages, the ring timer, the call view's side and the end of a session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/SessionGate.hpp"

namespace palvero::detail {

/// End-of-call clean-up: with an active call that has a session id, the call view flag goes down, a
/// group call's acceptance mark is cleared, the call is dropped, the ring timer stops and a running
/// call view is torn down on the event loop. Without such a call, nothing at all.
void clearActiveCall();
/// The same clean-up, only when the active call's session id is `sessionId` (ignoring case).
void clearActiveCallIfSession(const std::optional<std::string>& sessionId);
/// The ring timeout of the call `sessionId` placed in `session`: reports it unanswered to the service
/// and the call delegate, when that session runs and the call is still the active one.
void markCallUnanswered(const std::string& sessionId, const SessionTicket& session);
/// Starts the ring timer for the call `sessionId`, placed in `session`.
void startRingTimer(const std::string& sessionId, const SessionTicket& session);
/// The session ended (logout, reset): the call state goes back to its start, the ring timer stops and
/// a running call view is torn down.
void endCallSession();

}  // namespace palvero::detail
