// What the library knows of the host app: its Info values, bundle id and documents folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "palvero/Export.hpp"
#include "palvero/Json.hpp"

namespace palvero {

/// The host app's Info values by key (a text stays apart from a number), its bundle id and its
/// documents folder. Give it with HostApp::install before Palvero::init; what is not given has a
/// default: no Info values, the program's name as bundle id, and a folder under the XDG data folder.
class PALVERO_EXPORT HostApp {
  public:
    /// No Info values, the program's name as bundle id and the default documents folder.
    HostApp();

    /// Sets infoValue().
    HostApp& setInfoValue(std::string key, Json value);
    /// Sets bundleId().
    HostApp& setBundleId(std::string bundleId);
    /// Sets documentsFolder().
    HostApp& setDocumentsFolder(std::filesystem::path folder);
    /// The absolute path of the calls library the host app ships (libpalverixcalls.so, say). Empty (the
    /// default): the PALVERO_CALLS_LIBRARY environment variable names it, or there is none and the call
    /// view operations report "Framework Not there".
    HostApp& setCallsLibraryPath(std::filesystem::path path);

    /// The Info value under `key`, or none when absent.
    std::optional<Json> infoValue(std::string_view key) const;
    /// The bundle id: names the host app's own suite and data folder.
    const std::string& bundleId() const noexcept { return bundleId_; }
    /// The folder that holds the cache database.
    const std::filesystem::path& documentsFolder() const noexcept { return documentsFolder_; }
    /// The calls library's path as given (empty when none was).
    const std::filesystem::path& callsLibraryPath() const noexcept { return callsLibraryPath_; }

    /// Makes `app` the host app the library reads from now on.
    static void install(HostApp app);
    /// A copy of the installed host app (the defaults when none was installed).
    static HostApp current();

  private:
    std::map<std::string, Json, std::less<>> info_;
    std::string bundleId_;
    std::filesystem::path documentsFolder_;
    std::filesystem::path callsLibraryPath_;
};

}  // namespace palvero
