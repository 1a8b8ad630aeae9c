// The configuration layer's process state: the service values and the host app's delegates. The
// runtime (facade/Runtime.cpp) owns it and defines configLayer().
#pragma once

#include "config/DelegateRegistry.hpp"
#include "config/ServiceValues.hpp"

namespace palvero::detail {

struct ConfigLayer {
    /// Hosts, resource id, region and the values the service's settings set.
    FacadeState values;
    /// The host app's six delegates.
    DelegateRegistry delegates;
};

/// The configuration layer of the runtime.
ConfigLayer& configLayer();

}  // namespace palvero::detail
