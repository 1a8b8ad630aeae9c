// A user-defaults suite kept as one JSON file.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/KeyValueStore.hpp"

namespace palvero::platform {

/// The suite's values live in memory and every change is written through to the file (a temporary
/// file, flushed, renamed over it). A file that cannot be read as a JSON object is kept aside under a
/// new name, never overwritten, and the suite starts empty (or, when it cannot be kept aside, the suite
/// cannot be opened).
class FileKeyValueStore final : public KeyValueStore {
  public:
    /// Opens (or starts) the suite file; null when its folder cannot be made private to this user.
    static std::shared_ptr<FileKeyValueStore> open(const std::filesystem::path& file);

    std::optional<Json> value(std::string_view key) const override;
    bool setValue(std::string_view key, Json value) override;
    bool removeValues(const std::vector<std::string>& keys) override;
    std::vector<std::string> keys() const override;

    const std::filesystem::path& file() const noexcept { return file_; }

  private:
    explicit FileKeyValueStore(std::filesystem::path file) : file_(std::move(file)) {}
    bool load();
    bool persist(const std::map<std::string, Json, std::less<>>& values) const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, Json, std::less<>> values_;
};

}  // namespace palvero::platform
