// The platform layer's process state: the stand-in that each small facility uses (a test puts its
// own in; the real one is made at first use). The runtime (facade/Runtime.cpp) owns it and defines
// platformLayer(). The event loop, the network workers, the user-defaults suites, the secure store
// and the calls library keep slots of their own in their files: the stop at the process's exit
// reaches those whenever it runs.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "palvero/config/HostApp.hpp"

namespace palvero::platform {

class Clock;
class Device;
class Random;
class Reachability;

/// One facility's stand-in, reached under its own mutex.
template <class T>
struct StandIn {
    std::mutex mutex;
    T value{};
};

struct PlatformLayer {
    StandIn<std::shared_ptr<Clock>> clock;
    StandIn<std::shared_ptr<Random>> random;
    StandIn<std::shared_ptr<Device>> device;
    StandIn<std::shared_ptr<Reachability>> reachability;
    StandIn<std::optional<HostApp>> hostApp;
    /// The library's data folder as set; none: the XDG default.
    StandIn<std::optional<std::filesystem::path>> dataFolder;
};

/// The platform layer of the runtime.
PlatformLayer& platformLayer();

}  // namespace palvero::platform
