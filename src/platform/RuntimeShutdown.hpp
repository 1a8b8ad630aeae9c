// Stopping the library's threads: on Palvero::shutdown(), and at the exit of a host app that never
// called it, before the library's process-wide state is destroyed under threads still using it.
#pragma once

namespace palvero::platform {

/// Stops the network workers, lets the event loop run the completions they posted last, stops the
/// loop and writes what the user-defaults suites still hold back. Creates nothing that is not there.
void shutdownRuntime();

/// Makes the process's exit run shutdownRuntime() before the process-wide state made so far is
/// destroyed (handlers of exit run in the reverse order of their registration, interleaved with the
/// destruction of statics). Called where the library starts a thread or a session, so that the last
/// registration comes after the state that those use.
void shutdownRuntimeAtExit();

}  // namespace palvero::platform
