// Header maps, request building, the gates, execution and the reading of answers.
#include "rest/ApiConnection.hpp"

#include "config/ServiceValues.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "platform/EventLoop.hpp"
#include "platform/Reachability.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/Credentials.hpp"
#include "rest/NetworkLogger.hpp"
#include "rest/StoredLogin.hpp"

namespace palvero::detail {
namespace {

// Turns an endpoint description into an HTTP request, sends it and answers the completion with
// either a body or an exception. execute passes the login gate, has buildRequest make the request
// and tests for a connection; performRequest then hands it to the transport, and handleResponse
// sorts the answer by transport error and status. In the header maps a name without a value means
// that the header is removed, not sent empty.
constexpr std::int64_t kRequestTimeoutMs = 60'000;

PalveroException notLoggedIn() {
    return PalveroException("ERROR_USER_NOT_LOGGED_IN",
                            "Please log in to Palvero before calling this method");
}

PalveroException noInternet() {
    return PalveroException("ERROR_INTERNET_UNAVAILABLE", "No Internet Connection. Please try again later.");
}

std::string hostString(std::string FacadeValues::*member) {
    return facadeState().read([member](const FacadeValues& v) { return v.*member; });
}

// The answer as the debug dump shows it: credential values hidden.
void dumpResponse(const std::string& body) {
    if (!isDebugLoggingEnabled()) return;
    // When the body is not JSON, or this call returns false, the text is logged as it was
    // received.
    if (std::optional<Json> parsed = parseJsonText(body); parsed && hideCredentialMembers(*parsed)) {
        // The replace handler substitutes invalid UTF-8, where the default one would throw and
        // break off the handling of the reply.
        debugLogResponse(parsed->dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
    }
    debugLogResponse(body);
}

void postToLoop(RestCompletion completion, std::optional<std::string> data,
                std::optional<PalveroException> error) {
    platform::eventLoop()->post(
        [completion = std::move(completion), data = std::move(data), error = std::move(error)] {
            if (completion) completion(data, error);
        });
}

}  // namespace

// The map is filled once, from the login stored at this moment.
ApiConnection::ApiConnection() : defaultHeaders_(makeDefaultHeaders()) {}

HeaderMap ApiConnection::makeDefaultHeaders() {
    const StoredLogin stored = StoredLogin::read();
    return HeaderMap{
        {"appId", stored.appId},
        {"authToken", stored.authToken},
        {"resource", currentResourceId()},
        {"sdk", std::string(kSdkName)},
        {"chatApiVersion", std::string(apiVersion)},
    };
}

HeaderMap ApiConnection::makeTokenHeaders(const std::string& token) {
    return HeaderMap{
        {"authToken", token},
        {"appId", StoredLogin::read().appId},
        {"resource", resourceIdOrNew()},
    };
}

// The pair is assigned after the app id, so a key of "appId" would replace the stored one.
HeaderMap ApiConnection::makeKeyHeaders(const std::string& value, const std::string& key) {
    HeaderMap headers{{"appId", StoredLogin::read().appId}};
    headers[key] = value;
    return headers;
}

HeaderMap ApiConnection::makeSessionHeaders() {
    const StoredLogin stored = StoredLogin::read();
    // With both values stored these two headers are enough; if either is missing, the longer map
    // is used and the missing one stays in it without a value.
    if (stored.appId && stored.authToken)
        return HeaderMap{{"appId", stored.appId}, {"authToken", stored.authToken}};
    return HeaderMap{
        {"appId", stored.appId},
        {"authToken", stored.authToken},
        {"resource", currentResourceId()},
        {"sdk", std::string(kSdkName)},
    };
}

// No slash is put between host and path, so one of them has to bring it.
std::string ApiConnection::baseURL(const EndPoint& endPoint) {
    switch (endPoint.hostKind) {
        case HostKind::api:
            return "https://" + hostString(&FacadeValues::apiHost) + endPoint.path;
        case HostKind::apiClient:
            return "https://" + hostString(&FacadeValues::apiClientHost) + endPoint.path;
        case HostKind::extensionHost:
            return "https://" + extensionHost() + endPoint.path;
        // No scheme is added here, unlike the three hosts above: the stored value has to carry its
        // own.
        case HostKind::metrics:
            return hostString(&FacadeValues::metricsHost) + endPoint.path;
        case HostKind::fullURL:
            return endPoint.path;
    }
    return endPoint.path;
}

void ApiConnection::applyHeaders(const HeaderMap& headers, platform::HttpRequest& request) {
    for (const auto& [name, value] : headers) {
        if (value) {
            request.setHeader(name, *value);
        } else {
            request.removeHeader(name);
        }
    }
}

Result<std::optional<platform::HttpRequest>> ApiConnection::buildRequest(const EndPoint& endPoint) {
    using R = Result<std::optional<platform::HttpRequest>>;
    platform::HttpRequest request;
    request.timeoutMs = kRequestTimeoutMs;
    std::string url = baseURL(endPoint);
    // A GET that has a body takes the other road, where the query is not read; the same holds for
    // other methods.
    const bool queryRoad = !endPoint.body && endPoint.httpMethod == HTTPMethod::get;
    if (queryRoad) {
        std::string items;
        if (endPoint.query && endPoint.query->is_object()) {
            // A query of {"limit": "30", "tags": 5} gives "limit=30&tags".
            for (const auto& [key, value] : endPoint.query->items()) {
                if (!items.empty()) items.push_back('&');
                items += encodeQueryComponent(key);
                // Only a text gives the item a value; anything else is sent as the bare name.
                if (value.is_string())
                    items += "=" + encodeQueryComponent(value.get_ref<const std::string&>());
            }
        }
        if (!items.empty()) {
            // The items replace whatever query the path carried; a fragment is kept after them.
            const auto fragment = url.find('#');
            // With items "a=1", a URL ending in "/users?x=2#top" is cut into "/users" and "#top"
            // and ends in "/users?a=1#top".
            const std::string tail = fragment == std::string::npos ? std::string() : url.substr(fragment);
            std::string base = url.substr(0, fragment);
            // Without a '?' find returns npos; the minimum then keeps the base whole, where
            // resizing to npos would throw.
            base.resize(std::min(base.find('?'), base.size()));
            url = base + "?" + items + tail;
        }
        request.method = "GET";
    } else {
        request.method = std::string(rawValue(endPoint.httpMethod));
    }
    if (!platform::parseUrl(url)) return R::failure(exceptionFromError("unsupported URL"));
    request.url = std::move(url);

    // Has to come before the body step, which looks for a Content-Type set by the endpoint.
    applyHeaders(endPoint.headers, request);

    if (!queryRoad && endPoint.body) {
        try {
            request.body = endPoint.body->dump();
            // An endpoint that names its own Content-Type keeps its Accept header as well, even if
            // it set none.
            if (!request.header("Content-Type")) {
                request.setHeader("Content-Type", "application/json");
                request.setHeader("Accept", "application/json");
            }
        } catch (const Json::exception& e) {
            // Sent without its body, an update could be answered as done while nothing changed.
            debugLog("Request body could not be written as JSON:", e.what());
            return R::failure(exceptionFromError(e));
        }
    }
    return R::success(std::move(request));
}

// The login and connection gates call the completion before this method returns, on the caller's
// thread; a caller must not hold a lock that its completion needs. A request that cannot be built
// is answered through the event loop instead.
void ApiConnection::execute(LoginGate gate, const std::function<EndPoint()>& makeEndPoint,
                            RestCompletion completion) {
    if (gate == LoginGate::required && !StoredLogin::storedUid()) {
        completion(std::nullopt, notLoggedIn());
        return;
    }
    Result<std::optional<platform::HttpRequest>> built;
    try {
        built = buildRequest(makeEndPoint());
    } catch (const std::exception& e) {
        // The assignment above did not happen, so built.value is still empty and the next test
        // picks the error up.
        built.error = exceptionFromError(e);
    }
    if (!built.value) {
        // Not a gate: the caller hears of it from the event loop, as of any failed request.
        postToLoop(std::move(completion), std::nullopt,
                   built.error.value_or(exceptionFromError("unsupported URL")));
        return;
    }
    // Tested after the build, so a malformed request is reported as such even when there is no
    // connection.
    if (!platform::reachability()->isReachable()) {
        completion(std::nullopt, noInternet());
        return;
    }
    performRequest(std::move(*built.value), std::move(completion));
}

void ApiConnection::performRequest(platform::HttpRequest request, RestCompletion completion) {
    // The request is moved into send, so the copy that handleResponse logs has to be made first.
    platform::HttpRequest sent = request;
    platform::httpTransport()->send(
        std::move(request),
        [sent = std::move(sent), completion = std::move(completion)](platform::HttpResponse response) {
            handleResponse(response, sent, completion);
        });
}

void ApiConnection::handleResponse(const platform::HttpResponse& response,
                                   const platform::HttpRequest& request, const RestCompletion& completion) {
    // Logged before the outcome is looked at, so failed requests are logged too.
    NetworkLogger::log(request);
    if (response.hasError()) {
        completion(std::nullopt, exceptionFromError(response.errorDescription));
        return;
    }
    if (!response.body.empty()) dumpResponse(response.body);
    // Any 2xx counts as success, and an empty body, as with 204, arrives as an empty text rather
    // than as none. A 304 goes to the last branch and becomes an error.
    if (response.status >= 200 && response.status <= 299) {
        completion(response.body, std::nullopt);
    } else if (response.status == 404) {
        completion(std::nullopt, notFoundError(response.body));
    } else {
        completion(std::nullopt, exceptionFromErrorBody(response.body));
    }
}

PalveroException ApiConnection::notFoundError(const std::string& body) {
    PalveroException fallback("URL_NOT_FOUND", "Not Found");
    std::optional<Json> parsed = parseJsonText(body);
    if (!parsed || !parsed->is_object()) return fallback;
    auto error = parsed->find("error");
    if (error == parsed->end() || !error->is_object()) return fallback;
    // A single member that is not a string rejects the whole error object, so the get below cannot
    // meet another type. {"code": "X", "details": {}} gives the fallback, while {"code": "X"}
    // gives code "X" with the text "Not Found".
    for (const auto& [key, value] : error->items()) {
        if (!value.is_string()) return fallback;
    }
    auto text = [&](const char* key, const char* otherwise) {
        auto it = error->find(key);
        return it == error->end() ? std::string(otherwise) : it->get<std::string>();
    };
    return PalveroException(text("code", "URL_NOT_FOUND"), text("devMessage", "Not Found"));
}

}  // namespace palvero::detail
