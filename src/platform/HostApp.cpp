// The host app's values, with defaults from the XDG folders.
#include "palvero/config/HostApp.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/PlatformLayer.hpp"

namespace palvero {
namespace {

// Holds what a host app says about itself, filling in the process name and a data folder where
// nothing was set. The setters change one object without a lock and return it for chaining.
// install() and current() pass whole copies through one slot in the platform layer under its
// mutex, so changing a copy affects nobody until it is installed.
std::string programName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("palvero-host") : name;
}

std::filesystem::path xdgDataHome() {
    // The XDG rules ignore a relative path, so one counts as unset here.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share";
    return std::filesystem::temp_directory_path();
}

std::mutex& slotMutex() {
    return platform::platformLayer().hostApp.mutex;
}
std::optional<HostApp>& slot() {
    return platform::platformLayer().hostApp.value;
}

}  // namespace

HostApp::HostApp() : bundleId_(programName()) {
    // With HOME=/home/a, no XDG_DATA_HOME and a program named demo this gives
    // /home/a/.local/share/demo/Documents; a later setBundleId() does not move it.
    documentsFolder_ = xdgDataHome() / bundleId_ / "Documents";
}

HostApp& HostApp::setInfoValue(std::string key, Json value) {
    info_.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

HostApp& HostApp::setBundleId(std::string bundleId) {
    bundleId_ = std::move(bundleId);
    return *this;
}

HostApp& HostApp::setDocumentsFolder(std::filesystem::path folder) {
    documentsFolder_ = std::move(folder);
    return *this;
}

HostApp& HostApp::setCallsLibraryPath(std::filesystem::path path) {
    callsLibraryPath_ = std::move(path);
    return *this;
}

std::optional<Json> HostApp::infoValue(std::string_view key) const {
    auto it = info_.find(key);
    if (it == info_.end()) return std::nullopt;
    return it->second;
}

void HostApp::install(HostApp app) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(app);
}

HostApp HostApp::current() {
    std::lock_guard lock(slotMutex());
    if (!slot()) slot().emplace();
    return *slot();
}

}  // namespace palvero
