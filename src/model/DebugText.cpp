// Renderings shared by the entities' debug texts.
#include "model/DebugText.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace palvero::detail {

// Turns numbers, JSON values and string lists into short debug text, with debugDouble() built on
// debugNumber(), and debugDictionary() and debugTexts() on debugJson().
std::string debugNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string debugDouble(double value) {
    std::string s = debugNumber(value);
    // 5 comes back as "5" and becomes "5.0"; 1e+30 already has an "e" and stays, as do "nan" and
    // "inf".
    if (std::isfinite(value) && s.find_first_of(".e") == std::string::npos) s.append(".0");
    return s;
}

std::string debugJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string debugDictionary(const std::optional<Json>& dictionary) {
    return dictionary ? debugJson(*dictionary) : std::string("{}");
}

std::string debugTexts(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out.append(", ");
        // Wrapping each text as JSON adds the quotes and escapes quotes inside it.
        out.append(debugJson(Json(texts[i])));
    }
    out.append("]");
    return out;
}

}  // namespace palvero::detail
