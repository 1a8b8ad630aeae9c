// The system clock and the installed-clock slot.
#include "platform/Clock.hpp"

#include <chrono>
#include <mutex>

#include "platform/PlatformLayer.hpp"

namespace palvero::platform {
namespace {

// Supplies wall-clock time through one replaceable slot kept in the platform layer. An empty slot
// is filled with a system clock on first use, and reading and replacing both hold the slot's
// mutex.
class SystemClock final : public Clock {
  public:
    std::int64_t nowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

std::mutex& slotMutex() {
    return platformLayer().clock.mutex;
}
std::shared_ptr<Clock>& slot() {
    return platformLayer().clock.value;
}

}  // namespace

std::shared_ptr<Clock> clock() {
    std::lock_guard lock(slotMutex());
    if (!slot()) slot() = std::make_shared<SystemClock>();
    return slot();
}

void setClock(std::shared_ptr<Clock> c) {
    std::lock_guard lock(slotMutex());
    // Null empties the slot, so the next clock() call makes a new system clock.
    slot() = std::move(c);
}

}  // namespace palvero::platform
