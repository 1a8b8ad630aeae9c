// The REST hosts derived from the app id and the region, and the resource id of this login.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace palvero::detail {

/// The Info value that switches the hosts to the development domain when it holds the code as text.
inline constexpr std::string_view kDevelopmentSwitchKey = "PalverixDevelopment";

/// Sets the four REST hosts: API and client-API host on the production domain (or the development
/// domain when the host app's switch says so), the pubsub host from the stored chat host, and the
/// metrics URL from the stored ping host (else the production metrics URL, which is then stored).
void setUpHosts(std::string_view appId, std::string_view region);

/// The heartbeat URL as it is sent: an "http://" scheme becomes "https://". The heartbeat carries the
/// realtime token, which never travels in the clear, and the transport refuses plain HTTP anyway.
std::string metricsUrlOverHttps(std::string url);

/// `length` characters drawn uniformly from letters and digits.
std::string makeRandomString(std::size_t length);

/// Makes a new resource id, keeps it as the facade's resource id and returns it:
/// "ios-", the library version with "_" for ".", "-", 32 random letters and digits, "-", the time in ms.
std::string makeResourceId();

/// The resource id held, made first when none is held. Two threads asking at once get the same id.
std::string ensureResourceId();

/// Forgets the resource id (logout, session reset): the next login gets a new one.
void clearResourceId();

}  // namespace palvero::detail
