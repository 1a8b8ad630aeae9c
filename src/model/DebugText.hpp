// Renderings shared by the entities' multi-line debug texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "palvero/Json.hpp"

namespace palvero::detail {

/// A number in its shortest decimal form ("1700", "10.5"); "nan" and "inf" as such.
std::string debugNumber(double value);
/// A double as the platform prints one: integral values keep a ".0" (5 -> "5.0").
std::string debugDouble(double value);
/// A dictionary as compact JSON; an absent one as "{}".
std::string debugDictionary(const std::optional<Json>& dictionary);
/// A bracketed list of quoted texts: ["a", "b"].
std::string debugTexts(const std::vector<std::string>& texts);
/// A JSON value as compact JSON, invalid UTF-8 replaced.
std::string debugJson(const Json& value);

}  // namespace palvero::detail
