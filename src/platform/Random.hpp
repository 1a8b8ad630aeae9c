// Injectable source of random numbers.
#pragma once

#include <cstdint>
#include <memory>

namespace palvero::platform {

class Random {
  public:
    virtual ~Random() = default;
    /// A uniformly distributed integer in [0, bound); bound must be positive.
    virtual std::uint64_t uniform(std::uint64_t bound) = 0;
};

/// The generator the library uses (OpenSSL's, seeded from the system, unless one was installed).
std::shared_ptr<Random> random();
void setRandom(std::shared_ptr<Random> random);

}  // namespace palvero::platform
