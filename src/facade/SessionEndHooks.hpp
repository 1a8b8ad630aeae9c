// Work of the subsystems above the facade that ends with the login session. Each owner installs one
// hook; logout and the session reset run them all.
#pragma once

#include <functional>
#include <string>

namespace palvero::detail {

/// Installs `owner`'s hook, replacing the one it held; an empty function removes it.
void setSessionEndHook(const std::string& owner, std::function<void()> hook);
/// Runs every installed hook on the calling thread, with no lock held.
void runSessionEndHooks();

}  // namespace palvero::detail
