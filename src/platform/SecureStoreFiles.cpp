// File-backed secure items.
#include "platform/SecureStoreFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/LibraryDataFolder.hpp"

namespace palvero::platform {
namespace {

// Items are small (tokens, a user and a settings document); a larger file is not one of ours.
constexpr off_t kMaxItemBytes = 16 * 1024 * 1024;

// Accepts 1 to 128 ASCII letters, digits, '_' and '-'. Without '.', '/' or '~', such a name cannot
// lead out of the folder, meet the ".keyring" record kept there or equal a hex name.
bool isPlainKey(std::string_view key) {
    if (key.empty() || key.size() > 128) return false;
    for (char c : key) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

// An empty path means that the key fits no file name; get(), set() and remove() answer it with a
// failure.
std::filesystem::path FileSecureStore::fileFor(std::string_view key) const {
    if (isPlainKey(key)) return folder_ / std::string(key);
    static const char kHex[] = "0123456789abcdef";
    std::string name = "~";
    // Two digits per byte: "a.b" becomes "~612e62". With the "~", a key of 127 bytes gives 255
    // characters and fits, one of 128 gives 257 and does not.
    for (unsigned char c : key) {
        name.push_back(kHex[c >> 4]);
        name.push_back(kHex[c & 15]);
    }
    // A file name has at most 255 bytes; longer keys are not used by the library.
    if (name.size() > 255) return {};
    return folder_ / name;
}

SecureRead FileSecureStore::get(std::string_view key) {
    const auto file = fileFor(key);
    if (file.empty()) return {SecureRead::Status::failed, {}};
    std::lock_guard lock(mutex_);
    // With O_NOFOLLOW a symbolic link in the item's place gives an error other than ENOENT, so it
    // reads as failed and not as absent.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return {SecureRead::Status::absent, {}};
        return {SecureRead::Status::failed, {}};
    }
    struct stat st {};
    // Checked before the buffer is sized, so that the limit also bounds the allocation.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxItemBytes) {
        ::close(fd);
        return {SecureRead::Status::failed, {}};
    }
    std::string value;
    value.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    bool ok = true;
    while (done < value.size()) {
        ssize_t n = ::read(fd, value.data() + done, value.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        // The file ended before the size that fstat() gave; the resize below cuts the value to the
        // bytes read.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) return {SecureRead::Status::failed, {}};
    value.resize(done);
    return {SecureRead::Status::present, std::move(value)};
}

bool FileSecureStore::set(std::string_view key, std::string_view value) {
    const auto file = fileFor(key);
    if (file.empty()) return false;
    std::lock_guard lock(mutex_);
    // The folder need not exist before the first item is stored, so each write makes sure of it.
    if (!ensurePrivateFolder(folder_)) return false;
    return writeFileAtomically(file, value, 0600);
}

bool FileSecureStore::remove(std::string_view key) {
    const auto file = fileFor(key);
    if (file.empty()) return false;
    std::lock_guard lock(mutex_);
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    return false;
}

}  // namespace palvero::platform
