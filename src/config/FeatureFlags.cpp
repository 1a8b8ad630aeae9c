// The facade's feature-flag query over the flags of the last applied settings.
#include "config/FacadeValues.hpp"
#include "palvero/Palvero.hpp"

namespace palvero {

void Palvero::isFeatureEnabled(const std::string& feature, const BoolCallback& onSuccess,
                               const ErrorCallback& onError) {
    if (feature.empty()) {
        if (onError)
            onError(PalveroException(
                "ERROR_INVALID_FEATURE",
                "The provided feature cannot be null or empty. Please provide a valid feature."));
        return;
    }
    // A flag that the service sent as something other than a boolean is no answer: it counts as missing.
    auto flag = detail::facadeState().read([&](const detail::FacadeValues& v) -> std::optional<bool> {
        if (!v.featureFlags || !v.featureFlags->is_object()) return std::nullopt;
        auto it = v.featureFlags->find(feature);
        if (it == v.featureFlags->end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    });
    if (flag) {
        if (onSuccess) onSuccess(*flag);
        return;
    }
    if (onError)
        onError(PalveroException("ERROR_FEATURE_NOT_FOUND", "The provided feature could not be found."));
}

}  // namespace palvero
