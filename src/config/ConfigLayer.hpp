// The configuration layer's process state: the service values, the host app's delegates and the
// number of the session that runs. The runtime (facade/Runtime.cpp) owns it and defines configLayer().
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "config/DelegateRegistry.hpp"
#include "config/ServiceValues.hpp"

namespace palvero::detail {

/// The sessions of the process (config/SessionGate.hpp): the number of the one that runs, which
/// only grows (0 is no session's), and the lock that a session's end and a ticket's writes share.
struct SessionCounter {
    std::atomic<std::uint64_t> number{1};
    std::mutex ending;
};

struct ConfigLayer {
    /// Hosts, resource id, region and the values the service's settings set.
    FacadeState values;
    /// The host app's six delegates.
    DelegateRegistry delegates;
    /// The session that runs.
    SessionCounter sessions;
};

/// The configuration layer of the runtime.
ConfigLayer& configLayer();

}  // namespace palvero::detail
