// The callbacks of the paged list requests: one page of entities, or the error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palvero/PalveroException.hpp"

namespace palvero {

/// Receives one page of a list request, in the order the service listed it (possibly empty).
template <class E>
using PageCallback = std::function<void(const std::vector<std::shared_ptr<E>>&)>;

/// Receives the error that ended a fetch; some replies fail without an error the library could name,
/// and those report none.
using PageErrorCallback = std::function<void(const std::optional<PalveroException>&)>;

}  // namespace palvero
