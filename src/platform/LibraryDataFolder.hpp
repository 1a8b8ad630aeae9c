// Where the library keeps its own files (the stored login state, the file-backed secure store).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace palvero::platform {

/// The library's data folder: "<XDG data folder>/palvero/<host app's bundle id>", or the folder that
/// setLibraryDataFolder installed. Only the path is answered; the folder is made by whoever writes.
std::filesystem::path libraryDataFolder();
/// Installs a folder to use instead (tests); none goes back to the default.
void setLibraryDataFolder(std::optional<std::filesystem::path> folder);

/// Makes `folder` and its missing parents, each new one of mode 0700, and leaves `folder` itself at
/// mode 0700 and owned by this user. False when it cannot be made or is not a folder of ours.
bool ensurePrivateFolder(const std::filesystem::path& folder);

/// Writes `bytes` to `file` so that a reader sees either the old or the new content: a temporary file
/// of mode `mode` in the same folder, flushed to disk, then renamed over `file`. False on any failure,
/// which leaves `file` as it was.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode);

}  // namespace palvero::platform
