// The chat service's push-token route.
#include "support/PushRegistration.hpp"

#include <nlohmann/json.hpp>

namespace palvero::test {

// Recognises push registrations by walking the request body one level at a time, and builds the
// replies to them. Parsing runs without exceptions: malformed JSON yields a discarded value, which
// fails the object check and counts as no registration.
std::optional<Json> pushNotificationOf(const RecordedRequest& request) {
    if (request.method != "PUT" || (request.path != "/me" && request.path != "/v3.0/me")) return std::nullopt;
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return std::nullopt;
    auto appInfo = body.find("appInfo");
    if (appInfo == body.end() || !appInfo->is_object()) return std::nullopt;
    auto push = appInfo->find("pushNotification");
    if (push == appInfo->end() || !push->is_object()) return std::nullopt;
    return *push;
}

// An empty uid gives a 401 error envelope; otherwise the uid is echoed under "data".
ScriptedResponse answerPushRegistration(const std::string& uid) {
    if (uid.empty())
        return ScriptedResponse::errorEnvelope(401, "AUTH_ERR_AUTH_TOKEN_NOT_FOUND",
                                               "The auth token is not valid.");
    return ScriptedResponse::json(200, Json{{"data", {{"uid", uid}}}});
}

}  // namespace palvero::test
