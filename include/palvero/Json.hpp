// The JSON value type of the public API: string-keyed dictionaries, bodies and records.
#pragma once

#include <nlohmann/json.hpp>

namespace palvero {
using Json = nlohmann::json;
}  // namespace palvero
