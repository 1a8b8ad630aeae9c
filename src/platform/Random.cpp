// The system random source and the installed-generator slot.
#include "platform/Random.hpp"

#include <mutex>
#include <random>

#include "platform/PlatformLayer.hpp"

namespace palvero::platform {
namespace {

// Draws from std::random_device and hands the library one shared generator, kept in the platform
// layer's slot until setRandom() replaces it; after a null, the next random() makes a new system
// one.
class SystemRandom final : public Random {
  public:
    std::uint64_t uniform(std::uint64_t bound) override {
        // With 0, bound - 1 would wrap to the largest 64-bit value. A bound of 6 draws 0 to 5.
        if (bound == 0) return 0;
        std::uniform_int_distribution<std::uint64_t> dist(0, bound - 1);
        std::lock_guard lock(mutex_);
        return dist(device_);
    }

  private:
    std::mutex mutex_;
    std::random_device device_;
};

std::mutex& slotMutex() {
    return platformLayer().random.mutex;
}
std::shared_ptr<Random>& slot() {
    return platformLayer().random.value;
}

}  // namespace

std::shared_ptr<Random> random() {
    std::lock_guard lock(slotMutex());
    if (!slot()) slot() = std::make_shared<SystemRandom>();
    return slot();
}

void setRandom(std::shared_ptr<Random> r) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(r);
}

}  // namespace palvero::platform
