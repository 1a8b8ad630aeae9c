// The reachability rule over interface lists, and the settable stand-in.
#include "platform/Reachability.hpp"
#include "platform/TestDoubles.hpp"

#include <gtest/gtest.h>

namespace palvero::platform {
namespace {

TEST(Reachability, NeedsAnInterfaceOtherThanLoopbackThatIsUpRunningAndAddressed) {
    // Every flag is set here, and only the third differs from the Ethernet entry, so a refusal
    // comes from being loopback.
    const InterfaceAddress lo{"lo", true, true, true, true};
    const InterfaceAddress eth{"eth0", true, true, false, true};
    InterfaceAddress down = eth;
    down.up = false;
    InterfaceAddress notRunning = eth;
    notRunning.running = false;
    InterfaceAddress linkOnly = eth;
    linkOnly.hasInternetAddress = false;

    EXPECT_FALSE(isReachableThrough({}));
    EXPECT_FALSE(isReachableThrough({lo}));
    // Each altered copy lacks just one condition, and entries must not make up for one another's
    // gaps.
    EXPECT_FALSE(isReachableThrough({lo, down, notRunning, linkOnly}));
    // One qualifying interface is enough, even last in the list.
    EXPECT_TRUE(isReachableThrough({lo, linkOnly, eth}));
}

TEST(Reachability, SlotAnswersWhatTestsSet) {
    auto settable = std::make_shared<SettableReachability>(false);
    setReachability(settable);
    EXPECT_FALSE(reachability()->isReachable());
    // The slot shares this object, so the change shows without installing it again.
    settable->setReachable(true);
    EXPECT_TRUE(reachability()->isReachable());
    setReachability(nullptr);
    // Only the type is checked, since the answer itself would depend on the host's network.
    EXPECT_NE(dynamic_cast<InterfaceReachability*>(reachability().get()), nullptr);
}

}  // namespace
}  // namespace palvero::platform
