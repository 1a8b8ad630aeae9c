// The extension request: any verb to an extension's own host, with the host app's map as query or
// body.
#include "config/ServiceValues.hpp"
#include "palvero/BuildConfig.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

EndPoint extensionEndPoint(HostKind kind, std::string path, HTTPMethod method,
                           const std::optional<Json>& body) {
    if (method == HTTPMethod::get)
        return makeEndPoint(kind, std::move(path), method, freshDefaultHeaders(), std::nullopt, body);
    return makeEndPoint(kind, std::move(path), method, freshDefaultHeaders(), body);
}

// An end point is a path on the extension's own host, slashes and all; a space, a line break or another
// control character in it could not go into the request line as given.
bool isSendableExtensionEndPoint(std::string_view endPoint) noexcept {
    for (char c : endPoint) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
}

}  // namespace

bool ApiConnection::isValidExtensionSlug(std::string_view slug) noexcept {
    // A host label: 1 to 63 characters, and a "-" at neither end.
    if (slug.empty() || slug.size() > 63 || slug.front() == '-' || slug.back() == '-') return false;
    for (char c : slug) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return false;
    }
    return true;
}

void ApiConnection::callExtension(HTTPMethod method, const std::optional<Json>& body,
                                  RestCompletion completion) {
    execute(
        LoginGate::notRequired,
        [&] { return extensionEndPoint(HostKind::extensionHost, extensionPath(), method, body); },
        std::move(completion));
}

void ApiConnection::callExtension(const std::string& slug, HTTPMethod method, const std::string& endPoint,
                                  const std::optional<Json>& body, RestCompletion completion) {
    // The slug becomes part of a host name: a "." or "/" in it would send the app's headers elsewhere.
    if (!isValidExtensionSlug(slug)) {
        refuse(completion, PalveroException("ERROR_INVALID_EXTENSION_SLUG",
                                            "The extension slug must be a host label: up to 63 letters, digits "
                                            "and \"-\", with no \"-\" at either end."));
        return;
    }
    if (!isSendableExtensionEndPoint(endPoint)) {
        refuse(completion, PalveroException("ERROR_INVALID_EXTENSION_ENDPOINT",
                                            "The extension end point cannot contain spaces, line breaks or "
                                            "other control characters. Please provide a valid end point."));
        return;
    }
    const std::string region = facadeState().read([](const FacadeValues& v) { return v.region; });
    // Extensions live on the production domain even when the other hosts use the development one.
    std::string host = slug + "-" + region + "." + build::kProductionDomain;
    std::string path = "/" + endPoint;
    setExtensionHost(host);
    setExtensionPath(path);
    execute(
        LoginGate::notRequired,
        [&] { return extensionEndPoint(HostKind::fullURL, "https://" + host + path, method, body); },
        std::move(completion));
}

}  // namespace palvero::detail
