// The facade: the one class through which a host app uses the library.
#pragma once

#include <functional>
#include <string>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"

namespace palvero {

/// The library's static facade. Its enumerations are those of PalveroTypes (Palvero::ReceiverType, ...).
class PALVERO_EXPORT Palvero : public PalveroTypes {
  public:
    Palvero() = delete;

    /// Answers one feature flag of the service's settings ("core.chat.enabled", ...): onSuccess with
    /// its value, or onError with "ERROR_INVALID_FEATURE" (empty name) or "ERROR_FEATURE_NOT_FOUND".
    static void isFeatureEnabled(const std::string& feature, const std::function<void(bool)>& onSuccess,
                                 const std::function<void(const PalveroException&)>& onError);
};

}  // namespace palvero
