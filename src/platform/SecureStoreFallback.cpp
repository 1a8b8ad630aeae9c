// Reading through to the backend that does not serve, and moving what is found there.
#include "platform/SecureStoreFallback.hpp"

namespace palvero::platform {

SecureRead FallbackSecureStore::get(std::string_view key) {
    return choice_.keyringServes ? getWithKeyringServing(key) : getWithFilesServing(key);
}

SecureRead FallbackSecureStore::getWithKeyringServing(std::string_view key) {
    // A copy in the files was written while the keyring could not be reached: it is the newest.
    SecureRead local = files_->get(key);
    if (!local.present()) return keyring_->get(key);
    // Moved only once the keyring holds it: a failed move leaves it where it was.
    if (keyring_->set(key, local.value)) (void)files_->remove(key);
    return local;
}

SecureRead FallbackSecureStore::getWithFilesServing(std::string_view key) {
    SecureRead read = files_->get(key);
    if (!read.absent() || !choice_.keyringMayHold) return read;
    // A keyring that cannot answer may hold the item: the store cannot tell. It is not asked again
    // (each question to an absent service costs a bus round trip, to a hung one a deadline).
    if (keyringUnavailable_) return {SecureRead::Status::failed, {}};
    SecureRead earlier = keyring_->get(key);
    if (earlier.failed()) keyringUnavailable_ = true;
    if (!earlier.present()) return earlier;
    if (files_->set(key, earlier.value)) (void)keyring_->remove(key);
    return earlier;
}

bool FallbackSecureStore::keyringCleared(std::string_view key) {
    if (!choice_.keyringMayHold) return true;
    if (keyringUnavailable_) return false;
    if (keyring_->remove(key)) return true;
    keyringUnavailable_ = true;
    return false;
}

bool FallbackSecureStore::set(std::string_view key, std::string_view value) {
    if (choice_.keyringServes) {
        // A copy left in the files would win over the value just written.
        return keyring_->set(key, value) && files_->remove(key);
    }
    if (!files_->set(key, value)) return false;
    // The files' copy wins over one the keyring still holds, so that one may stay until it can go.
    (void)keyringCleared(key);
    return true;
}

bool FallbackSecureStore::remove(std::string_view key) {
    if (choice_.keyringServes) {
        const bool fromKeyring = keyring_->remove(key);
        return files_->remove(key) && fromKeyring;
    }
    const bool fromFiles = files_->remove(key);
    // A copy the keyring may still hold would be found again: the removal is not done.
    return keyringCleared(key) && fromFiles;
}

}  // namespace palvero::platform
