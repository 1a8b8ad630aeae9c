// A user-defaults suite kept as one JSON file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/EventLoop.hpp"
#include "platform/KeyValueStore.hpp"

namespace palvero::platform {

/// The suite's values live in memory and every change is written through to the file (a temporary
/// file, flushed, renamed over it). `setValueSoon` leaves the write to a writer thread of the suite, at
/// most once per `kSoonWriteIntervalMs` of the event loop's time: the first such change arms a one-shot
/// loop timer, and when it fires the writer writes the suite as it is then, with the newest values. A
/// task of the loop that runs longer than that span asks for the write itself (`writeHeldBackIfDue`),
/// as the timer cannot fire before the task ends. What is still held back is written by flush() and
/// before the suite goes away. A file that cannot be read as a JSON object is kept aside under a new
/// name, never overwritten, and the suite starts empty (or, when it cannot be kept aside, the suite
/// cannot be opened).
class FileKeyValueStore final : public KeyValueStore, public std::enable_shared_from_this<FileKeyValueStore> {
  public:
    /// The shortest span between two writes of `setValueSoon` changes.
    static constexpr std::int64_t kSoonWriteIntervalMs = 100;

    /// Opens (or starts) the suite file; null when its folder cannot be made private to this user.
    static std::shared_ptr<FileKeyValueStore> open(const std::filesystem::path& file);
    ~FileKeyValueStore() override;

    std::optional<Json> value(std::string_view key) const override;
    bool setValue(std::string_view key, Json value) override;
    bool setValueSoon(std::string_view key, Json value) override;
    bool removeValues(const std::vector<std::string>& keys) override;
    void flush() override;
    void writeHeldBackIfDue() override;
    std::vector<std::string> keys() const override;

    const std::filesystem::path& file() const noexcept { return file_; }
    /// How many times the file has been written since the suite was opened.
    std::uint64_t fileWrites() const noexcept { return fileWrites_.load(std::memory_order_relaxed); }

  private:
    explicit FileKeyValueStore(std::filesystem::path file) : file_(std::move(file)) {}
    using Values = std::map<std::string, Json, std::less<>>;

    bool load();
    /// Writes `values`, the suite as of change number `version`, unless a later one is on disk already.
    bool persist(const Values& values, std::uint64_t version);
    void writeLoop();
    /// Arms the timer that hands held-back changes to the writer; called with `mutex_` not held.
    void armSoonWrite();
    void soonWriteDue();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;  // guards the values and the writer's state
    Values values_;
    std::uint64_t version_ = 0;          // counts the changes in memory
    bool writePending_ = false;          // the writer is asked to write
    bool soonWriteArmed_ = false;        // a change waits for its timer
    std::int64_t soonWriteArmedAt_ = 0;  // the loop's time when it began to wait
    std::shared_ptr<Timer> soonWriteTimer_;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread writer_;  // started by the first setValueSoon

    std::mutex fileMutex_;              // one writer of the file at a time; taken after mutex_, never before
    std::uint64_t writtenVersion_ = 0;  // the change that the file holds
    std::atomic<std::uint64_t> fileWrites_{0};
};

}  // namespace palvero::platform
