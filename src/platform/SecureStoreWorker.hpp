// A secure store whose I/O (D-Bus round trips, fsync) runs on a worker thread of its own, so that
// the event loop never waits on a keyring or a disk.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/SecureStore.hpp"

namespace palvero::platform {

/// Runs every operation of a backend store on one worker, in the order the operations were asked
/// for, and mirrors what the backend holds once an item was read or written, so that reads answer
/// from memory. Off the event loop an operation the mirror cannot answer waits for the worker. On
/// the event loop nothing waits: a read the mirror cannot answer is `failed` (the store cannot tell
/// yet) and has the item fetched for the next read; `set` and `remove` answer true once queued,
/// and `setThen` hands the real outcome back to the loop. A write that fails drops the item from the
/// mirror, so the next read asks the backend again.
///
/// A keyring that hangs makes an operation wait for its deadline. So that a caller waits for one
/// deadline in all and not one per step, an operation that failed slowly (after `slowFailure`) while
/// the backend may still wait on the keyring (`mayWaitOnKeyring`) fails, unasked, every operation
/// queued while it ran. And once a caller off the loop has waited `deadline` in vain, or an operation
/// failed so, the store does not answer: callers off the loop no longer wait (a read is `failed` and
/// has its item fetched, a write fails unqueued) until the backend answers an operation again.
/// Operations asked for meanwhile still reach the backend, so the first answer after a keyring comes
/// back ends the wait at once. A backend that no longer asks the keyring (the files serve, and the
/// keyring failed or did not answer the start's check) keeps no one waiting: what it serves is
/// neither failed unasked nor refused, and the store answers again.
class SecureStoreWorker final : public SecureStore {
  public:
    using BackendFactory = std::function<std::shared_ptr<SecureStore>()>;
    /// The default deadline: the longest a caller off the loop waits, and the longest `stop` gives
    /// what is queued.
    static constexpr std::chrono::milliseconds kDeadline{10'000};
    /// A failure that took this long is a keyring that does not answer.
    static constexpr std::chrono::milliseconds kSlowFailure{1'000};

    /// Makes the backend on the worker (choosing one may take D-Bus round trips); a factory that
    /// answers null makes every operation fail. An operation that fails after `slowFailure` counts
    /// as the keyring not answering; `deadline` bounds every wait off the loop.
    explicit SecureStoreWorker(BackendFactory makeBackend, std::chrono::milliseconds slowFailure = kSlowFailure,
                               std::chrono::milliseconds deadline = kDeadline);
    /// Stops the worker as `stop` does.
    ~SecureStoreWorker() override;
    SecureStoreWorker(const SecureStoreWorker&) = delete;
    SecureStoreWorker& operator=(const SecureStoreWorker&) = delete;

    SecureRead get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;
    void setThen(std::string_view key, std::string_view value, const std::function<void(bool)>& done) override;
    void removeThen(std::string_view key, const std::function<void(bool)>& done) override;
    /// Answers on the event loop once the writes asked for before it have run.
    void afterWritesThen(const std::vector<std::string_view>& keys, const std::function<void(bool)>& done) override;
    /// Queues a read of each key that is neither mirrored nor being read, once per key for the life of
    /// the store (a locked keyring is not asked again and again); returns at once.
    void prefetch(const std::vector<std::string_view>& keys) override;
    /// The backend's name once it is made; "pending" before.
    std::string_view backendName() const noexcept override;

    /// Waits until everything queued before this call has run (tests, orderly shutdown).
    void drain();
    /// Runs what is queued while `budget` (none: the store's deadline) lasts, fails the rest, and stops
    /// the worker; answers the keys whose last write or removal was not kept. Later operations fail at
    /// once. Once only: a second call answers nothing.
    std::vector<std::string> stop(std::optional<std::chrono::milliseconds> budget = std::nullopt);
    /// True while the backend does not answer (see the class comment).
    bool isUnanswered() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Job {
        enum class Kind { read, write, erase, barrier };
        Kind kind = Kind::barrier;
        std::string key;
        std::string value;
        std::uint64_t version = 0;
        Clock::time_point queued;
        std::vector<std::string> keys;  // a barrier's keys, whose writes it answers for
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
    // Waits up to the deadline for an answer; false (and the store marked as not answering) when
    // none came.
    template <class T>
    bool waitedInTime(std::future<T>& future);
    // Mirrors a write before it is queued; answers the write's version.
    std::uint64_t mirrorWriteLocked(std::string_view key, std::optional<std::string> value);
    void enqueueLocked(Job job);
    // Queues a read that fills the mirror, unless the key is mirrored or being read already.
    void fetchLocked(std::string_view key);
    bool write(Job::Kind kind, std::string_view key, std::string_view value);
    void run();
    // Runs one job; false when the backend failed it.
    bool runJob(SecureStore* backend, Job& job);
    // Answers a job as failed without asking the backend.
    void failJob(Job& job);
    // Notes the outcome of the write or removal of `job` for afterWritesThen and stop.
    void noteWriteLocked(const Job& job, bool ok);
    bool keptLocked(const std::vector<std::string>& keys) const;

    BackendFactory makeBackend_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::optional<Clock::time_point> stopBy_;
    // Jobs queued before this moment are failed unasked while the backend may wait on the keyring: a
    // slow failure ended then.
    Clock::time_point failQueuedBefore_{};
    // A caller gave up waiting, or a job failed slowly, and no job was answered since, nor did the
    // backend stop asking the keyring.
    bool unanswered_ = false;
    std::chrono::milliseconds slowFailure_;
    std::chrono::milliseconds deadline_;
    // Keys whose last write or removal was not kept.
    std::set<std::string, std::less<>> unkept_;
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
