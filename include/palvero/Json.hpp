// The JSON value type of the public API: string-keyed dictionaries, bodies and records. This header
// only declares it; a header or source that reads, writes or holds a Json value includes
// <nlohmann/json.hpp> as well.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace palvero {
/// The JSON value of the public API (nlohmann::json): dictionaries, bodies, metadata and records.
using Json = nlohmann::json;
}  // namespace palvero
