// A secure store whose I/O (D-Bus round trips, fsync) runs on a worker thread of its own, so that
// the event loop never waits on a keyring or a disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/SecureStore.hpp"

namespace palvero::platform {

/// Runs every operation of a backend store on one worker, in the order the operations were asked
/// for, and mirrors what the backend holds once an item was read or written, so that reads answer
/// from memory. Off the event loop an operation the mirror cannot answer waits for the worker. On
/// the event loop nothing waits: a read the mirror cannot answer is `failed` (the store cannot tell
/// yet) and has the item fetched for the next read; `set` and `remove` answer true once queued,
/// and `setThen` hands the real outcome back to the loop. A write that fails drops the item from the
/// mirror, so the next read asks the backend again.
class SecureStoreWorker final : public SecureStore {
  public:
    using BackendFactory = std::function<std::shared_ptr<SecureStore>()>;

    /// Makes the backend on the worker (choosing one may take D-Bus round trips); a factory that
    /// answers null makes every operation fail.
    explicit SecureStoreWorker(BackendFactory makeBackend);
    /// Runs what is queued, then stops the worker.
    ~SecureStoreWorker() override;
    SecureStoreWorker(const SecureStoreWorker&) = delete;
    SecureStoreWorker& operator=(const SecureStoreWorker&) = delete;

    SecureRead get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;
    void setThen(std::string_view key, std::string_view value, const std::function<void(bool)>& done) override;
    /// Queues a read of each key that is neither mirrored nor being read, once per key for the life of
    /// the store (a locked keyring is not asked again and again); returns at once.
    void prefetch(const std::vector<std::string_view>& keys) override;
    /// The backend's name once it is made; "pending" before.
    std::string_view backendName() const noexcept override;

    /// Waits until everything queued before this call has run (tests, orderly shutdown).
    void drain();

  private:
    struct Job {
        enum class Kind { read, write, erase, barrier };
        Kind kind = Kind::barrier;
        std::string key;
        std::string value;
        std::uint64_t version = 0;
        std::function<void(const SecureRead&)> readDone;
        std::function<void(bool)> writeDone;
    };
    // A value the mirror holds: the item's text, or known absent; `version` names the write that
    // set it (0: read from the backend).
    struct Mirrored {
        std::optional<std::string> value;
        std::uint64_t version = 0;
    };

    static bool onEventLoop();
    // Mirrors a write before it is queued; answers the write's version.
    std::uint64_t mirrorWriteLocked(std::string_view key, std::optional<std::string> value);
    void enqueueLocked(Job job);
    // Queues a read that fills the mirror, unless the key is mirrored or being read already.
    void fetchLocked(std::string_view key);
    bool write(Job::Kind kind, std::string_view key, std::string_view value);
    void run();
    void runJob(SecureStore* backend, Job& job);

    BackendFactory makeBackend_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::map<std::string, Mirrored, std::less<>> mirror_;
    std::set<std::string, std::less<>> fetching_;
    std::set<std::string, std::less<>> prefetched_;
    std::uint64_t nextVersion_ = 0;
    // Written once on the worker before `backendReady_` turns true.
    std::string backendName_;
    std::atomic<bool> backendReady_{false};
    std::thread worker_;
};

}  // namespace palvero::platform
