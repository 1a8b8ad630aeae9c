// Connects the layers below to the calls subsystem: the call requests' reply reading and active-call
// facts, the incoming call messages, and the end of a session.
#pragma once

namespace palvero::detail {

/// Installs the calls subsystem's hooks. Idempotent; runs when the library is loaded and again at
/// every call operation, so that a test that removed a hook gets it back.
void installCalls();

}  // namespace palvero::detail
