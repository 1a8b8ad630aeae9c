// Reply readers of the group family.
#include "facade/GroupReplies.hpp"

#include "palvero/model/Group.hpp"

namespace palvero::detail {

RestCompletion confirmationReply(Palvero::TextCallback onSuccess, Palvero::ErrorCallback onError,
                                 std::string text) {
    return [onSuccess = std::move(onSuccess), onError = std::move(onError), text = std::move(text)](
               std::optional<std::string> data, std::optional<PalveroException> error) {
        // The body decides before the error is looked at, and even an empty string counts as one.
        // With neither a body nor an error, the caller gets the JSON error below.
        if (data) return onSuccess(text);
        onError(error.value_or(PalveroException("ERROR_JSON_EXCEPTION", "The reply holds no data.")));
    };
}

Result<std::shared_ptr<Group>> joinedGroupFromReply(const Json& object) {
    // A nested "data" object marks the action message; the whole object is passed on, not the
    // nested part.
    if (auto nested = object.find("data"); nested != object.end() && nested->is_object())
        return Group::groupFromReplyValue(object, false);
    return Group::groupFromJSON(&object);
}

}  // namespace palvero::detail
