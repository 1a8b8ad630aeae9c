// The facade: the one class through which a host app uses the library.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"

namespace palvero {

class PalveroCallDelegate;
class PalveroConnectionDelegate;
class PalveroGroupDelegate;
class PalveroLoginDelegate;
class PalveroMessageDelegate;
class PalveroUserDelegate;

/// The library's static facade. Its enumerations are those of PalveroTypes (Palvero::ReceiverType, ...).
class PALVERO_EXPORT Palvero : public PalveroTypes {
  public:
    Palvero() = delete;

    // The delegates of live events (palvero/config/Delegates.hpp). Each is held weakly: keep your own
    // reference for as long as it should receive events. Setting null stops that kind of event.
    static std::shared_ptr<PalveroMessageDelegate> messagedelegate();
    static void setMessagedelegate(const std::shared_ptr<PalveroMessageDelegate>& delegate);
    static std::shared_ptr<PalveroCallDelegate> calldelegate();
    static void setCalldelegate(const std::shared_ptr<PalveroCallDelegate>& delegate);
    static std::shared_ptr<PalveroUserDelegate> userdelegate();
    static void setUserdelegate(const std::shared_ptr<PalveroUserDelegate>& delegate);
    static std::shared_ptr<PalveroGroupDelegate> groupdelegate();
    static void setGroupdelegate(const std::shared_ptr<PalveroGroupDelegate>& delegate);
    static std::shared_ptr<PalveroConnectionDelegate> connectiondelegate();
    static void setConnectiondelegate(const std::shared_ptr<PalveroConnectionDelegate>& delegate);
    static std::shared_ptr<PalveroLoginDelegate> logindelegate();
    static void setLogindelegate(const std::shared_ptr<PalveroLoginDelegate>& delegate);

    /// Answers one feature flag of the service's settings ("core.chat.enabled", ...): onSuccess with
    /// its value, or onError with "ERROR_INVALID_FEATURE" (empty name) or "ERROR_FEATURE_NOT_FOUND".
    static void isFeatureEnabled(const std::string& feature, const std::function<void(bool)>& onSuccess,
                                 const std::function<void(const PalveroException&)>& onError);
};

}  // namespace palvero
