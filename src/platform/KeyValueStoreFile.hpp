// A user-defaults suite kept as one JSON file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/KeyValueStore.hpp"

namespace palvero::platform {

/// The suite's values live in memory and every change is written through to the file (a temporary
/// file, flushed, renamed over it); `setValueSoon` leaves the write to a writer thread of the suite,
/// which folds a burst of such changes into one write and finishes before the suite goes away. A file that
/// cannot be read as a JSON object is kept aside under a new name, never overwritten, and the suite starts
/// empty (or, when it cannot be kept aside, the suite cannot be opened).
class FileKeyValueStore final : public KeyValueStore {
  public:
    /// Opens (or starts) the suite file; null when its folder cannot be made private to this user.
    static std::shared_ptr<FileKeyValueStore> open(const std::filesystem::path& file);
    ~FileKeyValueStore() override;

    std::optional<Json> value(std::string_view key) const override;
    bool setValue(std::string_view key, Json value) override;
    bool setValueSoon(std::string_view key, Json value) override;
    bool removeValues(const std::vector<std::string>& keys) override;
    void flush() override;
    std::vector<std::string> keys() const override;

    const std::filesystem::path& file() const noexcept { return file_; }

  private:
    explicit FileKeyValueStore(std::filesystem::path file) : file_(std::move(file)) {}
    using Values = std::map<std::string, Json, std::less<>>;

    bool load();
    /// Writes `values`, the suite as of change number `version`, unless a later one is on disk already.
    bool persist(const Values& values, std::uint64_t version);
    void writeLoop();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;  // guards the values and the writer's state
    Values values_;
    std::uint64_t version_ = 0;  // counts the changes in memory
    bool writePending_ = false;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread writer_;  // started by the first setValueSoon

    std::mutex fileMutex_;              // one writer of the file at a time; taken after mutex_, never before
    std::uint64_t writtenVersion_ = 0;  // the change that the file holds
};

}  // namespace palvero::platform
