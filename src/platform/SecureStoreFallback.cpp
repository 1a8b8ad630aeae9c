// Reading through to the other secure-store backend, and moving what is found there.
#include "platform/SecureStoreFallback.hpp"

namespace palvero::platform {

SecureRead FallbackSecureStore::get(std::string_view key) {
    SecureRead read = chosen_->get(key);
    if (!read.absent() || otherUnavailable_) return read;
    // The other backend that cannot be reached has nothing to offer: the chosen one's answer stands,
    // and the other is not asked again (each question to an absent service costs a bus round trip).
    SecureRead earlier = other_->get(key);
    if (earlier.failed()) otherUnavailable_ = true;
    if (!earlier.present()) return read;
    // Moved only once the chosen backend holds it: a failed move leaves it where it was.
    if (chosen_->set(key, earlier.value)) (void)other_->remove(key);
    return earlier;
}

bool FallbackSecureStore::set(std::string_view key, std::string_view value) {
    if (!chosen_->set(key, value)) return false;
    if (!otherUnavailable_) (void)other_->remove(key);
    return true;
}

bool FallbackSecureStore::remove(std::string_view key) {
    const bool removed = chosen_->remove(key);
    if (!otherUnavailable_) (void)other_->remove(key);
    return removed;
}

}  // namespace palvero::platform
