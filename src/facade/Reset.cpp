// The session reset: everything of the login is forgotten but the auth token, which logs in again.
#include "cache/DBHelper.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/Hosts.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "facade/LoginRequests.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

void resetSessionAndRelogin() {
    // Without a stored token there is no session to reset. Marking one anyway would make the next
    // login update a user row that does not exist, and leave the cache without the user.
    auto token = SDKUserDefaults().getAuthToken();
    if (!token) return;
    facadeState().update([](FacadeValues& v) { v.sessionResetLocally = true; });

    tearDownSession({.keepCurrentUserTable = true, .keepSocketClosed = false});
    DBHelper::createTables();

    const std::uint64_t login = loginGuard().force();
    sendLoginRequest(
        *token, [](const std::shared_ptr<User>&) { debugLog("User Successfully logged In Again"); },
        [](const PalveroException&) { debugLog("User Failed to logged In Again"); }, login);
}

}  // namespace palvero::detail
