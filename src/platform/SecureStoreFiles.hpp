// The secure store as one file per item in a folder that only this user may enter.
#pragma once

#include <filesystem>
#include <mutex>

#include "platform/SecureStore.hpp"

namespace palvero::platform {

/// Items are files of mode 0600 in a folder of mode 0700, written to a temporary file, flushed and
/// renamed. A key becomes the file's name as it is when it is a plain name, else "~" and its bytes in hex.
class FileSecureStore final : public SecureStore {
  public:
    explicit FileSecureStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    SecureRead get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;
    std::string_view backendName() const noexcept override { return "files"; }

    /// The file that holds the item `key`.
    std::filesystem::path fileFor(std::string_view key) const;

  private:
    const std::filesystem::path folder_;
    std::mutex mutex_;
};

}  // namespace palvero::platform
