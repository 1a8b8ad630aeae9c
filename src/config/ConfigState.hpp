// One reset for the process-wide state of the configuration layer.
#pragma once

namespace palvero::detail {

/// Back to the start values: the facade's values (hosts, resource id, settings statics, app
/// settings) and the delegate slots. Tests call it; the platform stores have resets of their own.
void resetConfigState();

}  // namespace palvero::detail
