// What the library tells the service about the device: the system version and a vendor identifier
// that stays the same across runs.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace palvero::platform {

class Device {
  public:
    virtual ~Device() = default;
    /// The operating system's version text (the kernel release on Linux).
    virtual std::string osVersion() = 0;
    /// A UUID text in upper case, made once and kept across runs.
    virtual std::string vendorIdentifier() = 0;
};

/// The real device: `uname` for the version; the identifier kept in the key-value suite
/// "PalverixDevice" under "vendorIdentifier" (in memory for the process when the suite cannot be
/// opened or written).
class SystemDevice final : public Device {
  public:
    std::string osVersion() override;
    std::string vendorIdentifier() override;

    /// The suite and key the identifier is kept under.
    static constexpr const char* kSuiteName = "PalverixDevice";
    static constexpr const char* kVendorIdentifierKey = "vendorIdentifier";

  private:
    std::mutex mutex_;
    std::optional<std::string> vendorIdentifier_;
};

/// True for a UUID text of 36 characters in the 8-4-4-4-12 form (hex digits of either case).
bool isUuidText(const std::string& text);

/// The device the library uses (a SystemDevice unless one was installed).
std::shared_ptr<Device> device();
/// Installs the device to use (tests); null goes back to a SystemDevice.
void setDevice(std::shared_ptr<Device> device);

}  // namespace palvero::platform
