// The real device and the device slot.
#include "platform/Device.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cctype>

#include "platform/KeyValueStore.hpp"
#include "platform/PlatformLayer.hpp"

namespace palvero::platform {

// Describes the device by a system version and a lasting identifier, and keeps the device in use
// in a replaceable slot. The identifier is looked for in memory, then in the key-value suite,
// where isUuidText decides whether the kept text is usable, and is generated only when both fail.
bool isUuidText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string SystemDevice::osVersion() {
    utsname name{};
    if (uname(&name) != 0) return "";
    return name.release;
}

std::string SystemDevice::vendorIdentifier() {
    // Held through lookup, generation and storing, so two first calls at once cannot end up with
    // different identifiers.
    std::lock_guard lock(mutex_);
    if (vendorIdentifier_) return *vendorIdentifier_;
    std::shared_ptr<KeyValueStore> suite = openKeyValueSuite(kSuiteName);
    if (suite) {
        // A kept text of the wrong form is passed over and then overwritten by the new identifier.
        if (auto kept = suite->stringValue(kVendorIdentifierKey); kept && isUuidText(*kept)) {
            vendorIdentifier_ = *kept;
            return *vendorIdentifier_;
        }
    }
    std::string made = boost::uuids::to_string(boost::uuids::random_generator()());
    // Boost writes the hex digits in lower case; 'b' becomes 'B', while digits and hyphens pass
    // unchanged.
    std::transform(made.begin(), made.end(), made.begin(),
                   [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c; });
    if (suite) suite->setValue(kVendorIdentifierKey, made);
    vendorIdentifier_ = made;
    return made;
}

namespace {
std::mutex& slotMutex() {
    return platformLayer().device.mutex;
}
std::shared_ptr<Device>& slot() {
    return platformLayer().device.value;
}
}  // namespace

std::shared_ptr<Device> device() {
    std::lock_guard lock(slotMutex());
    // Created under the lock, so simultaneous first callers share one device and its remembered
    // identifier.
    if (!slot()) slot() = std::make_shared<SystemDevice>();
    return slot();
}

void setDevice(std::shared_ptr<Device> device) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(device);
}

}  // namespace palvero::platform
