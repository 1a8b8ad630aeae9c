// The reading of "/calls" replies.
#include "calls/CallReply.hpp"

#include "model/JsonHelpers.hpp"
#include "palvero/model/Call.hpp"

namespace palvero::detail {
namespace {

// Some replies fail without an exception of their own (an object without a usable "data"); the
// caller is still told why.
PalveroException noCallInReply() {
    return PalveroException("ERROR_JSON_EXCEPTION", "The reply holds no call the library can read.");
}

}  // namespace

void callFromReply(const std::optional<std::string>& data, const std::optional<PalveroException>& error,
                   const CallErrorCallback& onError, const CallCallback& onSuccess) {
    if (!data) {
        onError(error.value_or(noCallInReply()));
        return;
    }
    auto reply = parseResponseData(*data);
    if (!reply.value || !reply.value->is_object()) {
        onError(reply.error.value_or(noCallInReply()));
        return;
    }
    auto message = Call::callMessageFromJSON(&*reply.value);
    auto call = std::dynamic_pointer_cast<Call>(message.value);
    if (!call) {
        onError(message.error.value_or(noCallInReply()));
        return;
    }
    onSuccess(call);
}

}  // namespace palvero::detail
