// The logged-in user's realtime token goes to the stored login state once the user was read.
#include "config/LoggedInUser.hpp"

#include "config/SDKUserDefaults.hpp"

namespace palvero::detail {

Result<std::shared_ptr<CurrentUser>> readLoggedInUser(const Json& userObject) {
    auto user = CurrentUser::currentUserFromJSON(userObject);
    if (user.value) {
        if (SDKUserDefaults stored; stored.isAvailable())
            stored.setString(SDKUserDefaults::KEY_JWT, user.value->jwt());
    }
    return user;
}

}  // namespace palvero::detail
