// The connection delegate's four notices, sent through the delegate registry.
#pragma once

namespace palvero::detail {

enum class ConnectionNotice { connecting, connected, disconnected, featureThrottled };

/// Tells the host app's connection delegate, when one is set; no lock is held meanwhile.
void notifyConnection(ConnectionNotice notice);

}  // namespace palvero::detail
