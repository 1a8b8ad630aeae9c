// The call-token replies of the two ways to start a call view.
#include "calls/CallViewTokens.hpp"

#include <memory>
#include <string>

#include "calls/CallViewErrors.hpp"
#include "calls/RTCVideoChatController.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/calls/CallSettings.hpp"
#include "platform/CallsLibraryLoader.hpp"
#include "rest/CallReplies.hpp"

namespace palvero::detail {
namespace {

// The token of a "/me/jwt" reply: the "token" text of its "data" object, empty when there is none.
// None when the body is not JSON at all (a lone JSON value is JSON).
std::optional<std::string> callToken(const std::string& body) {
    if (std::optional<Json> parsed = parseJsonText(body)) {
        const Json* data = parsed->is_object() && parsed->contains("data") ? &(*parsed)["data"] : nullptr;
        if (data && data->is_object()) {
            auto token = data->find("token");
            if (token != data->end() && token->is_string()) return token->get<std::string>();
        }
        return std::string();
    }
    // Only texts without an array or object at the top reach here, so their depth is bounded.
    const auto first = body.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && body[first] != '[' && body[first] != '{' && Json::accept(body))
        return std::string();
    return std::nullopt;
}

// Answers the start's token: either the session starts, or the start fails with the reason.
template <class Start>
void onToken(const std::shared_ptr<CallTokenController>& controller, const std::optional<std::string>& data,
             const std::optional<PalveroException>& error, Start start) {
    auto ticket = std::dynamic_pointer_cast<CallViewStart>(controller);
    auto chat = RTCVideoChatController::shared();
    if (!ticket || !chat->isCurrentStart(ticket->number())) return;
    if (!data) {
        chat->failStart(ticket->number(), error.value_or(PalveroException(
                                              "ERROR_JSON_EXCEPTION", "The provided JSON is not valid.")));
        return;
    }
    std::optional<std::string> token = callToken(*data);
    // A reply that is not JSON cannot have carried a token: the session does not start.
    if (!token) {
        chat->failStart(ticket->number(),
                        PalveroException("ERROR_JSON_EXCEPTION", "The provided JSON is not valid."));
        return;
    }
    start(*chat, ticket->number(), *token);
}

}  // namespace

void handleSettingsSessionToken(const std::shared_ptr<CallTokenController>& controller,
                                const CallSettings& callSettings, const std::optional<std::string>& data,
                                const std::optional<PalveroException>& error) {
    onToken(controller, data, error,
            [&](RTCVideoChatController& chat, std::uint64_t number, const std::string& token) {
                chat.startSettingsSession(number, callSettings, token);
            });
}

void handleDefaultSessionToken(const std::shared_ptr<CallTokenController>& controller,
                               const std::shared_ptr<CallView>& callView,
                               const std::optional<std::string>& data,
                               const std::optional<PalveroException>& error) {
    onToken(controller, data, error,
            [&](RTCVideoChatController& chat, std::uint64_t number, const std::string& token) {
                chat.startDefaultSession(number, callView, token);
            });
}

std::optional<PalveroException> callsFrameworkProblem() {
    platform::CallsLibraryLoad load = platform::loadCallsLibrary();
    if (load.framework) return std::nullopt;
    debugLog(load.detail);
    if (load.problem == platform::CallsLibraryProblem::wrongVersion ||
        load.problem == platform::CallsLibraryProblem::notACallsLibrary)
        return PalveroException("Framework Not there",
                                "The installed calls framework does not match this library; please install a "
                                "matching one");
    return frameworkMissing();
}

}  // namespace palvero::detail
