// Message bodies by kind and the send road.
#include "rest/endpoints/MessageBodies.hpp"

#include "config/ServiceValues.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/TextMessage.hpp"
#include "platform/EventLoop.hpp"
#include "rest/DataUploader.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail::endpoints {}  // namespace palvero::detail::endpoints

namespace palvero::detail {

// The detail:: prefix is needed: inside this member the bare name would find the member itself,
// and the call would recurse without end.
Result<std::shared_ptr<MediaFile>> ApiConnection::readMediaFile(const std::string& url) {
    return detail::readMediaFile(url);
}

}  // namespace palvero::detail

namespace palvero::detail::endpoints {

// The casts are tried in turn, and a null pointer moves on to the next kind. The nullopt at the
// end is how callers tell an unsupported kind from a body that exists but cannot be written.
std::optional<Json> messageRequestBody(const BaseMessage& message) {
    if (const auto* text = dynamic_cast<const TextMessage*>(&message)) return text->requestBody();
    if (const auto* custom = dynamic_cast<const CustomMessage*>(&message)) return custom->requestBody();
    if (const auto* media = dynamic_cast<const MediaMessage*>(&message)) return media->requestBody();
    return std::nullopt;
}

std::optional<PalveroException> unwritableContent(const Json& body) {
    // Sent without its content, a message would be stored empty (an edit would wipe one) while the
    // caller heard of success.
    const PalveroException error = exceptionFromError("The message content cannot be written as JSON.");
    if (!body.is_object() || !body.contains("data")) return error;
    // The text is thrown away; the call is made for its exception. A string holding a lone 0xFF
    // byte, for example, is not UTF-8 and makes dump throw.
    try {
        (void)body.dump();
    } catch (const Json::exception&) {
        return error;
    }
    return std::nullopt;
}

namespace {

// The file of a media message goes out as a multipart upload; the gates run in the order login,
// the message's file, reachability.
void uploadMedia(const std::string& path, const MediaMessage& media, RestCompletion completion) {
    const std::optional<std::string>& url = media.url();
    if (!url || url->empty()) {
        refuse(completion,
               PalveroException("ERROR_FILE_URL_EMPTY", "Media Message URL is set as nil or blank."));
        return;
    }
    // The parameters are built and checked before the file is read, so content that cannot be
    // written is refused without touching the file.
    const Json parameters = media.requestBody();
    if (auto unwritable = unwritableContent(parameters)) {
        refuse(completion, std::move(*unwritable));
        return;
    }
    Result<std::shared_ptr<MediaFile>> file = readMediaFile(*url);
    if (!file.value) {
        refuse(completion, file.error.value_or(exceptionFromError("unreadable file")));
        return;
    }
    const std::string host = facadeState().read([](const FacadeValues& v) { return v.apiClientHost; });
    // The path is joined straight onto the scheme and host, so it must begin with a slash. The
    // file is moved into the upload and must not be used after this.
    Result<std::optional<platform::HttpRequest>> request =
        DataUploader::upload("https://" + host + path, freshDefaultHeaders(), parameters, mediaFileName(*url),
                             std::move(file.value));
    if (!request.value) {
        // Not a gate: like any request that cannot be formed, it fails on the event loop.
        platform::eventLoop()->post([completion = std::move(completion), error = request.error] {
            if (completion) completion(std::nullopt, error.value_or(exceptionFromError("unsupported URL")));
        });
        return;
    }
    // A media message goes to performRequest and not through execute, so the reachability gate has
    // to be run by hand. It comes last, so a missing or unreadable file is reported even when
    // there is no network.
    if (reachabilityGateRefuses(completion)) return;
    ApiConnection::performRequest(std::move(*request.value), std::move(completion));
}

}  // namespace

// The login gate runs once for all kinds before the body is built, so a caller who is not logged
// in hears of that first. This is why execute below is told that no login is required.
void sendMessageTo(const std::string& path, const BaseMessage& message, RestCompletion completion) {
    if (loginGateRefuses(completion)) return;
    // Media is split off before messageRequestBody, which would also accept it, because its file
    // must go along with the parameters.
    if (const auto* media = dynamic_cast<const MediaMessage*>(&message)) {
        uploadMedia(path, *media, std::move(completion));
        return;
    }
    std::optional<Json> body = messageRequestBody(message);
    if (!body) {
        refuse(completion, PalveroException("ERROR_UNSUPPORTED_MESSAGE",
                                            "Only text, media and custom messages can be sent."));
        return;
    }
    if (auto unwritable = unwritableContent(*body)) {
        refuse(completion, std::move(*unwritable));
        return;
    }
    ApiConnection::execute(
        LoginGate::notRequired,
        [&] {
            // The body is moved out here, so this lambda is good for one run; a second would send
            // a moved-from body.
            return makeEndPoint(HostKind::apiClient, path, HTTPMethod::post, freshDefaultHeaders(),
                                std::move(*body));
        },
        std::move(completion));
}

}  // namespace palvero::detail::endpoints
