// Whether the device has a network to reach the service over, asked before every REST request.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace palvero::platform {

class Reachability {
  public:
    virtual ~Reachability() = default;
    /// True when a request has a chance to leave the device.
    virtual bool isReachable() = 0;
};

/// What the reachability test needs to know of one network interface address.
struct InterfaceAddress {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    /// True when the entry carries an IPv4 or IPv6 address.
    bool hasInternetAddress = false;
};

/// True when some interface other than loopback is up and running with an IPv4 or IPv6 address.
bool isReachableThrough(const std::vector<InterfaceAddress>& addresses);

/// The real test: reads the interfaces afresh (getifaddrs) at every call; false when they cannot
/// be read.
class InterfaceReachability final : public Reachability {
  public:
    bool isReachable() override;
};

/// The reachability the library uses (InterfaceReachability unless one was installed).
std::shared_ptr<Reachability> reachability();
/// Installs the reachability to use (tests); null goes back to the real one.
void setReachability(std::shared_ptr<Reachability> reachability);

}  // namespace palvero::platform
