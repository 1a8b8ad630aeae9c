// One REST request before it is sent: its host kind, path, verb, headers and body or query.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"

namespace palvero::detail {

/// The API version in every path, the "chatApiVersion" field and the device bodies.
inline constexpr std::string_view apiVersion = "v3.0";

/// Which base the URL starts with.
enum class HostKind : std::uint8_t {
    api = 0,            ///< "https://" + the API host
    apiClient = 1,      ///< "https://" + the client API host
    extensionHost = 2,  ///< "https://" + the extension host
    metrics = 3,        ///< the metrics base URL as stored (it carries scheme and version)
    fullURL = 4,        ///< nothing: the path is the whole URL
};

enum class HTTPMethod { get, post, put, delete_, patch };

/// The upper-case verb.
std::string_view rawValue(HTTPMethod method) noexcept;
/// The verb for exactly "GET", "POST", "PUT", "DELETE" or "PATCH"; none for any other text.
std::optional<HTTPMethod> httpMethodFromRaw(std::string_view text) noexcept;

/// Header fields by name; an absent value means the field is not sent.
using HeaderMap = std::map<std::string, std::optional<std::string>>;

struct EndPoint {
    /// The JSON body (an object); absent for requests without one.
    std::optional<Json> body;
    HostKind hostKind = HostKind::api;
    /// "/" + the API version + the endpoint's path, or the whole URL for HostKind::fullURL.
    std::string path;
    HTTPMethod httpMethod = HTTPMethod::get;
    HeaderMap headers;
    /// Query items (an object); read only for a GET without body.
    std::optional<Json> query;
};

}  // namespace palvero::detail
