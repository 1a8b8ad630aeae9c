// The shared pieces of the endpoint operations.
#include "rest/endpoints/EndpointSupport.hpp"

#include <charconv>
#include <cmath>

#include "platform/Reachability.hpp"
#include "rest/StoredLogin.hpp"

namespace palvero::detail::endpoints {

// body comes before query and both are optional JSON, so a GET with filters must pass nullopt for
// the body first; swapping them still compiles.
EndPoint makeEndPoint(HostKind hostKind, std::string path, HTTPMethod method, HeaderMap headers,
                      std::optional<Json> body, std::optional<Json> query) {
    EndPoint e;
    e.body = std::move(body);
    e.hostKind = hostKind;
    e.path = std::move(path);
    e.httpMethod = method;
    e.headers = std::move(headers);
    e.query = std::move(query);
    return e;
}

HeaderMap freshDefaultHeaders() {
    return ApiConnection().defaultHeaders();
}

std::string shortestDecimal(double value) {
    // These return early because "nan" and "inf" hold neither "." nor "e" and would get ".0"
    // appended below.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // A text with an exponent, such as "1e+20", is left alone, since ".0" after the exponent would
    // not be a number.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The comma depends on the output so far, not on the position: {"a","","b"} gives "a,,b", but
// {"","a"} gives "a".
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out.push_back(',');
        out += text;
    }
    return out;
}

void putFlag(Json& query, const char* key, bool on) {
    if (on) query[key] = "1";
}

// Writes over a value already under the key, but an absent or empty text leaves that value
// standing. putList does the same.
void putText(Json& query, const char* key, const std::optional<std::string>& text) {
    if (hasText(text)) query[key] = *text;
}

void putList(Json& query, const char* key, const std::optional<std::vector<std::string>>& list) {
    if (hasItems(list)) query[key] = joined(*list);
}

bool loginGateRefuses(const RestCompletion& completion) {
    // Tests only that a user id is stored, not what it holds.
    if (StoredLogin::storedUid()) return false;
    refuse(completion, PalveroException("ERROR_USER_NOT_LOGGED_IN",
                                        "Please log in to Palvero before calling this method"));
    return true;
}

bool reachabilityGateRefuses(const RestCompletion& completion) {
    if (platform::reachability()->isReachable()) return false;
    refuse(completion,
           PalveroException("ERROR_INTERNET_UNAVAILABLE", "No Internet Connection. Please try again later."));
    return true;
}

void refuse(const RestCompletion& completion, PalveroException error) {
    if (completion) completion(std::nullopt, std::move(error));
}

}  // namespace palvero::detail::endpoints
