// Injectable wall clock.
#pragma once

#include <cstdint>
#include <memory>

namespace palvero::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    /// Milliseconds since 1970.
    virtual std::int64_t nowMs() const = 0;
};

/// The clock the library uses (the system clock unless one was installed).
std::shared_ptr<Clock> clock();
void setClock(std::shared_ptr<Clock> clock);

}  // namespace palvero::platform
