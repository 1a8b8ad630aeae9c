// Message bodies by kind and the send road.
#include "rest/endpoints/MessageBodies.hpp"

#include "palvero/model/TextMessage.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail::endpoints {

std::optional<Json> messageRequestBody(const BaseMessage& message) {
    if (const auto* text = dynamic_cast<const TextMessage*>(&message)) return text->requestBody();
    return std::nullopt;
}

void sendMessageTo(const std::string& path, const BaseMessage& message, RestCompletion completion) {
    if (loginGateRefuses(completion)) return;
    std::optional<Json> body = messageRequestBody(message);
    if (!body) {
        refuse(completion, PalveroException("ERROR_UNSUPPORTED_MESSAGE",
                                            "Only text, media and custom messages can be sent."));
        return;
    }
    ApiConnection::execute(
        LoginGate::notRequired,
        [&] {
            return makeEndPoint(HostKind::apiClient, path, HTTPMethod::post, freshDefaultHeaders(),
                                std::move(*body));
        },
        std::move(completion));
}

}  // namespace palvero::detail::endpoints
