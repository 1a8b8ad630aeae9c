// The JSON value type of the public API: string-keyed dictionaries, bodies and records.
#pragma once

#include <nlohmann/json.hpp>

namespace palvero {
/// The JSON value of the public API (nlohmann::json): dictionaries, bodies, metadata and records.
using Json = nlohmann::json;
}  // namespace palvero
