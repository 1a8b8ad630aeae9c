// The REST client's view of the stored login state and the resource id.
#include "rest/StoredLogin.hpp"

#include <mutex>

#include "config/FacadeValues.hpp"
#include "config/SDKUserDefaults.hpp"

namespace palvero::detail {
namespace {

std::mutex& makerMutex() {
    static std::mutex m;
    return m;
}
std::function<std::string()>& makerSlot() {
    static std::function<std::string()> maker;
    return maker;
}

}  // namespace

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
    std::string id = currentResourceId();
    if (!id.empty()) return id;
    std::function<std::string()> maker;
    {
        std::lock_guard lock(makerMutex());
        maker = makerSlot();
    }
    return maker ? maker() : id;
}

void setResourceIdMaker(std::function<std::string()> maker) {
    std::lock_guard lock(makerMutex());
    makerSlot() = std::move(maker);
}

}  // namespace palvero::detail
