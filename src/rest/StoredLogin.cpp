// The REST client's view of the stored login state and the resource id.
#include "rest/StoredLogin.hpp"

#include "config/Hosts.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"

namespace palvero::detail {

StoredLogin StoredLogin::read() {
    const SDKUserDefaults defaults;
    return StoredLogin{defaults.getUID(), defaults.getAppID(), defaults.getAuthToken(),
                       defaults.getChatHost()};
}

std::optional<std::string> StoredLogin::storedUid() {
    return SDKUserDefaults().getUID();
}

std::string currentResourceId() {
    return facadeState().read([](const FacadeValues& v) { return v.resourceId; });
}

std::string resourceIdOrNew() {
    return ensureResourceId();
}

}  // namespace palvero::detail
