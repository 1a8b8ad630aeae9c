// The library's data folder and the careful file writes that the stored state relies on.
#include "platform/LibraryDataFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "palvero/config/HostApp.hpp"
#include "platform/PlatformLayer.hpp"

namespace palvero::platform {
namespace {

std::mutex& slotMutex() {
    return platformLayer().dataFolder.mutex;
}
std::optional<std::filesystem::path>& slot() {
    return platformLayer().dataFolder.value;
}

std::filesystem::path xdgDataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".local" / "share";
    return std::filesystem::temp_directory_path();
}

// A bundle id becomes one path component: nothing that climbs out of the folder or names another.
std::string folderNameFor(const std::string& bundleId) {
    std::string name;
    for (char c : bundleId) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        name.push_back(plain ? c : '_');
    }
    if (name.empty() || name.front() == '.') name.insert(0, "app");
    return name;
}

bool fsyncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::filesystem::path libraryDataFolder() {
    {
        std::lock_guard lock(slotMutex());
        if (slot()) return *slot();
    }
    return xdgDataHome() / "palvero" / folderNameFor(HostApp::current().bundleId());
}

void setLibraryDataFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(folder);
}

bool ensurePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        if (folder.has_parent_path() && folder.parent_path() != folder) {
            std::error_code ec;
            // The parents may be shared folders (~/.local/share): make them if missing, never change them.
            if (!std::filesystem::exists(folder.parent_path(), ec)) {
                if (!ensurePrivateFolder(folder.parent_path())) return false;
            }
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (::lstat(folder.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
    const auto folder = file.parent_path();
    // A name of our own next to the file: a rename within one folder is atomic. A stale name left by a
    // crashed process of the same id is skipped.
    static std::atomic<std::uint64_t> counter{0};
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = folder / (file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter.fetch_add(1)));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk too, or a crash could bring the old file back.
    fsyncFolder(folder);
    return true;
}

}  // namespace palvero::platform
