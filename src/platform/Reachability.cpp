// The interface-based reachability test and its slot.
#include "platform/Reachability.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

#include "platform/PlatformLayer.hpp"

namespace palvero::platform {

// Judges from the machine's own network interfaces whether a request could leave it, without
// contacting the service. isReachable() turns the system's address list into plain records, and
// isReachableThrough() decides on those alone. reachability() hands out one shared instance, made
// when the slot is empty.
bool isReachableThrough(const std::vector<InterfaceAddress>& addresses) {
    return std::any_of(addresses.begin(), addresses.end(), [](const InterfaceAddress& a) {
        // One record must meet all four: a running loopback beside an eth0 that has an address but
        // is down gives false, as does an empty list.
        return a.up && a.running && !a.loopback && a.hasInternetAddress;
    });
}

bool InterfaceReachability::isReachable() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        InterfaceAddress a;
        a.name = entry->ifa_name ? entry->ifa_name : "";
        a.up = (entry->ifa_flags & IFF_UP) != 0;
        a.running = (entry->ifa_flags & IFF_RUNNING) != 0;
        a.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // An entry may carry no address, so the pointer is tested before its family is read.
        a.hasInternetAddress = entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET ||
                                                   entry->ifa_addr->sa_family == AF_INET6);
        addresses.push_back(std::move(a));
    }
    freeifaddrs(list);
    return isReachableThrough(addresses);
}

namespace {
std::mutex& slotMutex() {
    return platformLayer().reachability.mutex;
}
std::shared_ptr<Reachability>& slot() {
    return platformLayer().reachability.value;
}
}  // namespace

std::shared_ptr<Reachability> reachability() {
    std::lock_guard lock(slotMutex());
    if (!slot()) slot() = std::make_shared<InterfaceReachability>();
    return slot();
}

void setReachability(std::shared_ptr<Reachability> reachability) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(reachability);
}

}  // namespace palvero::platform
