// The verb texts.
#include "rest/EndPoint.hpp"

namespace palvero::detail {

// Maps the HTTP verbs to their request-line texts and back, the reverse direction searching
// through the forward one.
std::string_view rawValue(HTTPMethod method) noexcept {
    switch (method) {
        case HTTPMethod::get:
            return "GET";
        case HTTPMethod::post:
            return "POST";
        case HTTPMethod::put:
            return "PUT";
        case HTTPMethod::delete_:
            return "DELETE";
        case HTTPMethod::patch:
            return "PATCH";
    }
    return "GET";
}

std::optional<HTTPMethod> httpMethodFromRaw(std::string_view text) noexcept {
    // Comparing through rawValue keeps each spelling in one place; a verb missing from this list
    // would never be recognised.
    for (HTTPMethod m :
         {HTTPMethod::get, HTTPMethod::post, HTTPMethod::put, HTTPMethod::delete_, HTTPMethod::patch}) {
        if (rawValue(m) == text) return m;
    }
    return std::nullopt;
}

}  // namespace palvero::detail
