// Loads the calls library with dlopen and checks the table its entry symbol hands out.
#include "platform/CallsLibraryLoader.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "palvero/config/HostApp.hpp"

namespace palvero::platform {
namespace {

std::mutex& loadedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const CallsFramework>& loaded() {
    static std::shared_ptr<const CallsFramework> framework;
    return framework;
}

std::shared_ptr<const CallsFramework> loadedFramework() {
    std::lock_guard lock(loadedMutex());
    return loaded();
}

std::optional<std::filesystem::path> configuredPath() {
    std::filesystem::path path = HostApp::current().callsLibraryPath();
    if (!path.empty()) return path;
    if (const char* variable = std::getenv(std::string(kCallsLibraryVariable).c_str()); variable && *variable)
        return std::filesystem::path(variable);
    return std::nullopt;
}

bool complete(const palverix_calls_interface& table) {
    return table.make_object && table.send_message && table.send_message_with_reply && table.read_text &&
           table.register_event && table.release_object;
}

CallsLibraryLoad failed(CallsLibraryProblem problem, std::string detail) {
    return CallsLibraryLoad{nullptr, problem, std::move(detail)};
}

std::string dlfailure() {
    const char* text = ::dlerror();
    return text ? std::string(text) : std::string("unknown failure");
}

CallsLibraryLoad loadFrom(const std::filesystem::path& path) {
    // A relative path would be looked up in the working folder or the search path, where anybody
    // who can write there could place a library of their own.
    if (!path.is_absolute())
        return failed(CallsLibraryProblem::notLoadable,
                      "The calls library path must be absolute: " + path.string());
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return failed(CallsLibraryProblem::notLoadable, "The calls library did not load: " + dlfailure());
    auto entry = reinterpret_cast<palverix_calls_entry_fn>(::dlsym(handle, PALVERIX_CALLS_ENTRY_SYMBOL));
    if (!entry) {
        ::dlclose(handle);
        return failed(CallsLibraryProblem::notACallsLibrary,
                      path.string() + " has no entry symbol " PALVERIX_CALLS_ENTRY_SYMBOL);
    }
    const palverix_calls_interface* table = entry(PALVERIX_CALLS_INTERFACE_VERSION);
    if (!table || table->version != PALVERIX_CALLS_INTERFACE_VERSION ||
        table->size < sizeof(palverix_calls_interface) || !complete(*table)) {
        ::dlclose(handle);
        return failed(CallsLibraryProblem::wrongVersion,
                      path.string() + " does not serve calls interface version " +
                          std::to_string(PALVERIX_CALLS_INTERFACE_VERSION));
    }
    // The handle stays open for the process: objects and contexts of the library may outlive any
    // owner the library could name.
    return CallsLibraryLoad{
        std::make_shared<const CallsFramework>(*table, path), CallsLibraryProblem::none, {}};
}

}  // namespace

CallsLibraryLoad loadCallsLibrary() {
    if (auto framework = loadedFramework()) return {std::move(framework), CallsLibraryProblem::none, {}};
    std::optional<std::filesystem::path> path = configuredPath();
    if (!path)
        return failed(CallsLibraryProblem::notConfigured,
                      "No calls library is configured (HostApp::setCallsLibraryPath or " +
                          std::string(kCallsLibraryVariable) + ")");
    CallsLibraryLoad load = loadFrom(*path);
    if (!load.framework) return load;
    std::lock_guard lock(loadedMutex());
    // Two first uses at once load the same file; the one published first is kept for both.
    if (loaded()) return {loaded(), CallsLibraryProblem::none, {}};
    loaded() = load.framework;
    return load;
}

std::shared_ptr<const CallsFramework> loadedCallsLibrary() {
    return loadedFramework();
}

void forgetCallsLibraryForTesting() {
    std::lock_guard lock(loadedMutex());
    loaded().reset();
}

}  // namespace palvero::platform
