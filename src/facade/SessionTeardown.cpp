// The end of a local session, shared by logout and the session reset.
#include "cache/DBHelper.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/Hosts.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/SessionGate.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "realtime/PalveroSocketController.hpp"

namespace palvero::detail {

void tearDownSession(const SessionTeardown& how) {
    endSession();
    sessionState().setCachedLoggedInUser(nullptr);
    DBHelper::dropTables(how.keepCurrentUserTable);
    // A suppression of the socket left over from a start-up must not keep it open either.
    if (how.keepSocketClosed) PalveroSocketController::shared()->setShouldDisconnect(true);
    stopSession();
    SDKUserDefaults().clearOnLogout();
    if (how.tellLoginDelegate) {
        if (auto delegate = delegates().login.get()) delegate->onLogoutSuccess();
    }

    clearResourceId();
    sessionState().update([](SessionValues& v) {
        v.cachedLoggedInUser = nullptr;
        v.cachedSettings = nullptr;
    });
}

}  // namespace palvero::detail
