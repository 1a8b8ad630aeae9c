// The connection delegate's four notices, sent through the delegate registry.
#pragma once

namespace palvero::detail {

enum class ConnectionNotice { connecting, connected, disconnected, featureThrottled };

/// Tells the host app's connection delegate, when one is set; no lock is held meanwhile.
/// `featureThrottled` is told once per throttled period: the failed socket retries of that period
/// do not repeat it; an accepted realtime login or the end of the session starts a new period.
void notifyConnection(ConnectionNotice notice);

}  // namespace palvero::detail
