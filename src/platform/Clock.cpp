// The system clock and the installed-clock slot.
#include "platform/Clock.hpp"

#include <chrono>
#include <mutex>

namespace palvero::platform {
namespace {

class SystemClock final : public Clock {
  public:
    std::int64_t nowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Clock>& slot() {
    static std::shared_ptr<Clock> c;
    return c;
}

}  // namespace

std::shared_ptr<Clock> clock() {
    std::lock_guard lock(slotMutex());
    if (!slot()) slot() = std::make_shared<SystemClock>();
    return slot();
}

void setClock(std::shared_ptr<Clock> c) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(c);
}

}  // namespace palvero::platform
