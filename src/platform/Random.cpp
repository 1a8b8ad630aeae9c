// The system random source (OpenSSL's generator, then getrandom(2), then std::random_device) and the
// installed-generator slot.
#include "platform/Random.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <mutex>
#include <random>

#include "platform/PlatformLayer.hpp"

namespace palvero::platform {
namespace {

// Every draw comes from OpenSSL's DRBG: seeded from the system once, cheap per draw, safe to call
// from any thread, and reseeded in a forked child. Nothing is buffered here, so a child never
// repeats its parent's numbers.
class SystemRandom final : public Random {
  public:
    std::uint64_t uniform(std::uint64_t bound) override {
        if (bound == 0) return 0;
        // 2^64 mod bound: the draws below it would make the low residues more likely than the others.
        const std::uint64_t rejected = (0 - bound) % bound;
        for (;;) {
            const std::uint64_t draw = draw64();
            if (draw >= rejected) return draw % bound;
        }
    }

  private:
    static std::uint64_t draw64() {
        std::uint64_t value = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&value);
        if (RAND_bytes(bytes, sizeof value) == 1) return value;
        // The kernel's generator, read directly.
        std::size_t filled = 0;
        while (filled < sizeof value) {
            const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
            if (got > 0) {
                filled += static_cast<std::size_t>(got);
            } else if (got < 0 && errno != EINTR) {
                break;
            }
        }
        if (filled == sizeof value) return value;
        // Neither answered (a kernel without getrandom): the standard library's device, slower but
        // as unpredictable. Nothing guessable ever stands in, and the host app is not stopped.
        std::random_device device;
        return (std::uint64_t{device()} << 32) | device();
    }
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
