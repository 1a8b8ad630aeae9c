// What Palvero::getExtensionDetails tells about one extension of the app.
#pragma once

#include <optional>
#include <string>

namespace palvero {

/// The id and name of an extension as the service's settings list it; either may be absent.
struct PVExtension {
    /// The extension's id.
    std::optional<std::string> id;
    /// The extension's display name.
    std::optional<std::string> name;

    /// Equal when both fields are.
    friend bool operator==(const PVExtension&, const PVExtension&) = default;
};

}  // namespace palvero
