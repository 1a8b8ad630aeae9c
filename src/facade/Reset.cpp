// The session reset: everything of the login is forgotten but the auth token, which logs in again.
#include "cache/DBHelper.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/FacadeValues.hpp"
#include "config/Hosts.hpp"
#include "config/SDKUserDefaults.hpp"
#include "facade/Lifecycle.hpp"
#include "facade/LoginRequests.hpp"
#include "facade/SessionState.hpp"
#include "model/DebugLog.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

void resetSessionAndRelogin() {
    facadeState().update([](FacadeValues& v) { v.sessionResetLocally = true; });
    auto token = SDKUserDefaults().getAuthToken();
    if (!token) return;

    tearDownSession({.dropEveryTable = true, .keepSocketClosed = false});
    DBHelper::createTables();

    loginGuard().force();
    sendLoginRequest(
        *token, [](const std::shared_ptr<User>&) { debugLog("User Successfully logged In Again"); },
        [](const PalveroException&) { debugLog("User Failed to logged In Again"); });
}

}  // namespace palvero::detail
