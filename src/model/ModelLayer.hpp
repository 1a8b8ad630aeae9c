// The model layer's process state: where debug lines go. The runtime (facade/Runtime.cpp) owns it
// and defines modelLayer().
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

namespace palvero::detail {

struct ModelLayer {
    std::mutex debugSinkMutex;
    /// Receives each debug line in place of standard error (tests); empty: standard error.
    std::function<void(std::string_view)> debugSink;
};

/// The model layer of the runtime.
ModelLayer& modelLayer();

}  // namespace palvero::detail
