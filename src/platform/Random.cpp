// The system random source (OpenSSL's generator, getrandom(2) behind it) and the installed-generator slot.
#include "platform/Random.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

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
        // The kernel's generator, read directly. Nothing predictable stands in for either: without a
        // source of randomness the process stops rather than hand out a guessable number.
        std::size_t filled = 0;
        while (filled < sizeof value) {
            const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
            if (got > 0) {
                filled += static_cast<std::size_t>(got);
            } else if (got < 0 && errno != EINTR) {
                std::abort();
            }
        }
        return value;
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
