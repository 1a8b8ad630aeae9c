// Call endpoints: placing a call, changing its status, the room size of the calls service, and
// the short-lived token that a call view presents to it.
#include "config/SDKUserDefaults.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/model/Call.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/RestLayer.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

// Shared ending of both "/calls" requests. The reply handlers are looked up when the answer
// arrives, not when the request is sent, so handlers replaced in between get the answer. With no
// call handlers in place the answer is dropped and neither callback runs.
RestCompletion toCallFromReply(CallErrorCallback onError, CallCallback onSuccess) {
    return [onError = std::move(onError), onSuccess = std::move(onSuccess)](
               std::optional<std::string> data, std::optional<PalveroException> error) {
        if (auto replies = restLayer().callReplies())
            replies->callFromReply(std::move(data), std::move(error), onError, onSuccess);
    };
}

// The login gate of the two "/calls" requests answers their error handler itself.
bool callLoginGateRefuses(const CallErrorCallback& onError) {
    // loginGateRefuses calls this completion before it returns, so borrowing onError by reference
    // is enough. An empty onError only loses the message; the request is still refused.
    return loginGateRefuses([&](std::optional<std::string>, std::optional<PalveroException> error) {
        if (onError && error) onError(*error);
    });
}

// A room-size reply: a JSON object whose values are all integers.
std::optional<std::int64_t> participantsOf(const std::string& body) {
    // One value that is not an integer rejects the whole reply: {"participants":3,"x":1} gives 3,
    // while {"participants":3,"x":"a"} gives nullopt. An object without the key, {} included,
    // counts as 0.
    std::optional<Json> parsed = parseJsonText(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    std::int64_t participants = 0;
    for (const auto& [key, value] : parsed->items()) {
        if (!value.is_number_integer()) return std::nullopt;
        // is_number_integer is also true for unsigned numbers. One above INT64_MAX, such as
        // 9223372036854775808, would turn negative in the int64 read below, so it rejects the
        // reply.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        if (key == "participants") participants = value.get<std::int64_t>();
    }
    return participants;
}

// The three keys are always sent: a missing user id, a null controller or a controller without a
// session id becomes "", not an absent key.
Json callTokenBody(const CallTokenController* controller) {
    return Json{{"uid", SDKUserDefaults().getUID().value_or("")},
                {"sessionId", controller ? controller->callSessionId().value_or("") : ""},
                {"passthrough", Json::object()}};
}

// Both token operations send this same request and differ only in the handler their completion
// calls. The builder borrows controller by reference, so it may only run while execute is still on
// the stack.
void sendCallToken(const std::shared_ptr<CallTokenController>& controller, RestCompletion completion) {
    ApiConnection::execute(
        LoginGate::notRequired,
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/me/jwt"), HTTPMethod::post,
                                ApiConnection::makeSessionHeaders(), callTokenBody(controller.get()));
        },
        std::move(completion));
}

}  // namespace

void ApiConnection::initiateCall(const Call& call, CallErrorCallback onError, CallCallback onSuccess) {
    // The gate runs before the callbacks are moved into the completion below; after that move
    // onError could no longer report the refusal.
    if (callLoginGateRefuses(onError)) return;
    execute(
        LoginGate::notRequired,
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/calls"), HTTPMethod::post,
                                freshDefaultHeaders(), call.requestBody());
        },
        toCallFromReply(std::move(onError), std::move(onSuccess)));
}

void ApiConnection::updateCallStatus(const std::string& sessionId, PalveroTypes::callStatus status,
                                     CallErrorCallback onError, CallCallback onSuccess) {
    if (callLoginGateRefuses(onError)) return;
    // The checks run in a fixed order: login first, then the status text. A caller who is not
    // logged in gets the login error even when the status is invalid too.
    const std::string_view text = toString(status);
    if (text.empty()) {
        // A number outside the statuses has no text the service would understand.
        if (onError)
            onError(PalveroException("ERROR_INVALID_CALL_STATUS", "The provided call status is not valid."));
        return;
    }
    Json body{{"status", std::string(text)}};
    // Only an ended call reports when it was joined, and only if the call handlers know an active
    // call. The value travels as text, so 1700 is sent as "1700.0". Otherwise the body holds the
    // status alone.
    if (status == PalveroTypes::callStatus::ended) {
        const std::shared_ptr<CallReplies> replies = restLayer().callReplies();
        if (std::optional<ActiveCallFacts> active = replies ? replies->activeCall() : std::nullopt)
            body["joinedAt"] = shortestDecimal(active->joinedAt);
    }
    execute(
        LoginGate::notRequired,
        [&] {
            // The body is moved out here, so the builder can run once only; a second run would
            // send an emptied body.
            return makeEndPoint(HostKind::apiClient, apiPath("/calls/%@", {sessionId}), HTTPMethod::put,
                                freshDefaultHeaders(), std::move(body));
        },
        toCallFromReply(std::move(onError), std::move(onSuccess)));
}

// Ends in at most one callback: a count, the transport or service error, or an empty error when a
// reply came but could not be read as a count. onError must therefore accept nullopt.
void ApiConnection::getCallParticipantCount(const std::string& region, const std::string& domain,
                                            const std::string& room,
                                            std::function<void(std::int64_t)> onSuccess,
                                            std::function<void(std::optional<PalveroException>)> onError) {
    execute(
        LoginGate::notRequired,
        [&] {
            // The region is spliced encoded, so that it cannot move the request off the calls service.
            return makeEndPoint(HostKind::fullURL, fillPath(url(ApiRoute::callRoomSize), {region}),
                                HTTPMethod::get, freshDefaultHeaders(), std::nullopt,
                                Json{{"domain", domain}, {"room", room}});
        },
        [onSuccess = std::move(onSuccess), onError = std::move(onError)](
            std::optional<std::string> data, std::optional<PalveroException> error) {
            if (!data) {
                // A room the service does not know holds nobody.
                if (error && error->errorCode() == "URL_NOT_FOUND") {
                    if (onSuccess) onSuccess(0);
                } else if (onError) {
                    onError(std::move(error));
                }
                return;
            }
            if (std::optional<std::int64_t> participants = participantsOf(*data)) {
                if (onSuccess) onSuccess(*participants);
            } else if (onError) {
                onError(std::nullopt);
            }
        });
}

void ApiConnection::createCallToken(std::shared_ptr<CallTokenController> controller,
                                    CallSettings callSettings) {
    // The controller is copied into the completion, not moved: sendCallToken reads the same
    // pointer through its reference, and a moved-out one would send an empty sessionId. The copy
    // also keeps the controller alive until the answer.
    sendCallToken(controller, [controller, callSettings = std::move(callSettings)](
                                  std::optional<std::string> data, std::optional<PalveroException> error) {
        if (auto replies = restLayer().callTokenReplies())
            replies->handleSettingsSessionToken(controller, callSettings, std::move(data), std::move(error));
    });
}

void ApiConnection::createCallTokenForCall(std::shared_ptr<CallTokenController> controller,
                                           std::shared_ptr<CallView> callView) {
    // Here callView may be moved, since the request body does not use it, but controller must
    // again be copied. The completion keeps both alive until the answer arrives.
    sendCallToken(controller, [controller, callView = std::move(callView)](
                                  std::optional<std::string> data, std::optional<PalveroException> error) {
        if (auto replies = restLayer().callTokenReplies())
            replies->handleDefaultSessionToken(controller, callView, std::move(data), std::move(error));
    });
}

}  // namespace palvero::detail
