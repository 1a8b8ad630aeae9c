// The secure store's worker: one queue, one thread, and the mirror that lets reads answer at once.
#include "platform/SecureStoreWorker.hpp"

#include <future>

#include "platform/EventLoop.hpp"

namespace palvero::platform {

SecureStoreWorker::SecureStoreWorker(BackendFactory makeBackend, std::chrono::milliseconds slowFailure,
                                     std::chrono::milliseconds deadline)
    : makeBackend_(std::move(makeBackend)), slowFailure_(slowFailure), deadline_(deadline) {
    worker_ = std::thread([this] { run(); });
}

SecureStoreWorker::~SecureStoreWorker() {
    (void)stop();
}

std::vector<std::string> SecureStoreWorker::stop(std::optional<std::chrono::milliseconds> budget) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return {};
        stopping_ = true;
        stopBy_ = Clock::now() + budget.value_or(deadline_);
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }
    std::lock_guard lock(mutex_);
    stopped_ = true;
    return {unkept_.begin(), unkept_.end()};
}

bool SecureStoreWorker::isUnanswered() const {
    std::lock_guard lock(mutex_);
    return unanswered_;
}

std::string_view SecureStoreWorker::backendName() const noexcept {
    return backendReady_.load(std::memory_order_acquire) ? std::string_view(backendName_) : "pending";
}

bool SecureStoreWorker::onEventLoop() {
    return eventLoop()->isLoopThread();
}

template <class T>
bool SecureStoreWorker::waitedInTime(std::future<T>& future) {
    if (future.wait_for(deadline_) == std::future_status::ready) return true;
    // The caller gave up: until the backend answers again, no one else waits for it. An answer that
    // came as the wait ended is taken instead: the worker may have cleared the mark already (its
    // backend no longer asks the keyring), and a mark set after that would stay.
    std::lock_guard lock(mutex_);
    if (future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return true;
    unanswered_ = true;
    return false;
}

std::uint64_t SecureStoreWorker::mirrorWriteLocked(std::string_view key, std::optional<std::string> value) {
    const std::uint64_t version = ++nextVersion_;
    mirror_.insert_or_assign(std::string(key), Mirrored{std::move(value), version});
    return version;
}

void SecureStoreWorker::enqueueLocked(Job job) {
    if (stopped_) {
        failJob(job);  // no worker runs it any more
        return;
    }
    job.queued = Clock::now();
    jobs_.push_back(std::move(job));
    wake_.notify_one();
}

void SecureStoreWorker::failJob(Job& job) {
    switch (job.kind) {
        case Job::Kind::barrier:
            if (job.writeDone) job.writeDone(keptLocked(job.keys));
            return;
        case Job::Kind::read:
            fetching_.erase(job.key);
            if (job.readDone) job.readDone({SecureRead::Status::failed, {}});
            return;
        case Job::Kind::write:
        case Job::Kind::erase:
            if (auto it = mirror_.find(job.key); it != mirror_.end() && it->second.version == job.version)
                mirror_.erase(it);
            noteWriteLocked(job, false);
            if (job.writeDone) job.writeDone(false);
            return;
    }
}

bool SecureStoreWorker::keptLocked(const std::vector<std::string>& keys) const {
    for (const auto& key : keys)
        if (unkept_.contains(key)) return false;
    return true;
}

void SecureStoreWorker::noteWriteLocked(const Job& job, bool ok) {
    // Only the last write of a key tells what the backend holds for it.
    if (auto it = mirror_.find(job.key); it != mirror_.end() && it->second.version > job.version) return;
    if (ok)
        unkept_.erase(job.key);
    else
        unkept_.insert(job.key);
}

void SecureStoreWorker::fetchLocked(std::string_view key) {
    if (mirror_.contains(key) || !fetching_.insert(std::string(key)).second) return;
    Job job;
    job.kind = Job::Kind::read;
    job.key = std::string(key);
    enqueueLocked(std::move(job));
}

void SecureStoreWorker::prefetch(const std::vector<std::string_view>& keys) {
    std::lock_guard lock(mutex_);
    for (auto key : keys) {
        if (prefetched_.contains(key)) continue;
        prefetched_.emplace(key);
        fetchLocked(key);
    }
}

SecureRead SecureStoreWorker::get(std::string_view key) {
    std::unique_lock lock(mutex_);
    if (auto it = mirror_.find(key); it != mirror_.end()) {
        if (it->second.value) return {SecureRead::Status::present, *it->second.value};
        return {SecureRead::Status::absent, {}};
    }
    if (onEventLoop() || unanswered_) {
        // The loop must not wait, nor anyone on a store that does not answer: fetch the item for the
        // next read, and say that it cannot tell yet.
        fetchLocked(key);
        return {SecureRead::Status::failed, {}};
    }
    auto answer = std::make_shared<std::promise<SecureRead>>();
    std::future<SecureRead> future = answer->get_future();
    Job job;
    job.kind = Job::Kind::read;
    job.key = std::string(key);
    job.readDone = [answer](const SecureRead& read) { answer->set_value(read); };
    enqueueLocked(std::move(job));
    lock.unlock();
    if (!waitedInTime(future)) return {SecureRead::Status::failed, {}};
    return future.get();
}

bool SecureStoreWorker::write(Job::Kind kind, std::string_view key, std::string_view value) {
    std::unique_lock lock(mutex_);
    // A caller off the loop is not kept waiting on a store that does not answer; nothing is queued,
    // so the item stays as it was.
    if (unanswered_ && !onEventLoop()) return false;
    Job job;
    job.kind = kind;
    job.key = std::string(key);
    job.value = std::string(value);
    job.version = mirrorWriteLocked(
        key, kind == Job::Kind::write ? std::optional<std::string>(std::string(value)) : std::nullopt);
    if (onEventLoop()) {
        enqueueLocked(std::move(job));
        return true;
    }
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    job.writeDone = [answer](bool ok) { answer->set_value(ok); };
    enqueueLocked(std::move(job));
    lock.unlock();
    // A write that outlasts the wait still runs; the caller learns that it was not kept in time.
    if (!waitedInTime(future)) return false;
    return future.get();
}

bool SecureStoreWorker::set(std::string_view key, std::string_view value) {
    return write(Job::Kind::write, key, value);
}

bool SecureStoreWorker::remove(std::string_view key) {
    return write(Job::Kind::erase, key, {});
}

namespace {

// Hands an outcome to the event loop.
std::function<void(bool)> onLoop(const std::function<void(bool)>& done) {
    return [done](bool ok) {
        eventLoop()->post([done, ok] {
            if (done) done(ok);
        });
    };
}

}  // namespace

void SecureStoreWorker::setThen(std::string_view key, std::string_view value,
                                const std::function<void(bool)>& done) {
    std::lock_guard lock(mutex_);
    Job job;
    job.kind = Job::Kind::write;
    job.key = std::string(key);
    job.value = std::string(value);
    job.version = mirrorWriteLocked(key, std::string(value));
    job.writeDone = onLoop(done);
    enqueueLocked(std::move(job));
}

void SecureStoreWorker::removeThen(std::string_view key, const std::function<void(bool)>& done) {
    std::lock_guard lock(mutex_);
    Job job;
    job.kind = Job::Kind::erase;
    job.key = std::string(key);
    job.version = mirrorWriteLocked(key, std::nullopt);
    job.writeDone = onLoop(done);
    enqueueLocked(std::move(job));
}

void SecureStoreWorker::afterWritesThen(const std::vector<std::string_view>& keys,
                                        const std::function<void(bool)>& done) {
    std::lock_guard lock(mutex_);
    Job job;
    job.kind = Job::Kind::barrier;
    job.keys.assign(keys.begin(), keys.end());
    job.writeDone = onLoop(done);
    enqueueLocked(std::move(job));
}

void SecureStoreWorker::drain() {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> future = finished->get_future();
    {
        std::lock_guard lock(mutex_);
        Job job;
        job.kind = Job::Kind::barrier;
        job.writeDone = [finished](bool) { finished->set_value(); };
        enqueueLocked(std::move(job));
    }
    future.wait();
}

bool SecureStoreWorker::runJob(SecureStore* backend, Job& job) {
    switch (job.kind) {
        case Job::Kind::barrier: {
            bool kept = true;
            {
                std::lock_guard lock(mutex_);
                kept = keptLocked(job.keys);
            }
            if (job.writeDone) job.writeDone(kept);
            return true;
        }
        case Job::Kind::read: {
            SecureRead read = backend ? backend->get(job.key) : SecureRead{SecureRead::Status::failed, {}};
            {
                std::lock_guard lock(mutex_);
                fetching_.erase(job.key);
                // The backend answered: no one waits in vain any more. Set before the caller hears
                // the answer, so that what it asks next is not refused.
                if (!read.failed()) unanswered_ = false;
                // A write asked for meanwhile is newer than what the backend just answered.
                if (!read.failed() && !mirror_.contains(job.key)) {
                    mirror_.emplace(job.key, Mirrored{read.present() ? std::optional<std::string>(read.value)
                                                                     : std::nullopt,
                                                      0});
                }
            }
            if (job.readDone) job.readDone(read);
            return !read.failed();
        }
        case Job::Kind::write:
        case Job::Kind::erase: {
            const bool ok = backend && (job.kind == Job::Kind::write ? backend->set(job.key, job.value)
                                                                     : backend->remove(job.key));
            {
                std::lock_guard lock(mutex_);
                // The backend kept what it had, which the mirror no longer knows: ask it next time.
                if (auto it = mirror_.find(job.key);
                    !ok && it != mirror_.end() && it->second.version == job.version)
                    mirror_.erase(it);
                noteWriteLocked(job, ok);
                if (ok) unanswered_ = false;
            }
            if (job.writeDone) job.writeDone(ok);
            return ok;
        }
    }
    return true;
}


void SecureStoreWorker::run() {
    std::shared_ptr<SecureStore> backend = makeBackend_ ? makeBackend_() : nullptr;
    backendName_ = backend ? std::string(backend->backendName()) : "none";
    backendReady_.store(true, std::memory_order_release);
    // Asked on this thread only, between operations, as the backend's contract says.
    const auto mayWait = [&backend] { return backend && backend->mayWaitOnKeyring(); };
    bool mayWaitOnKeyring = mayWait();
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // A backend that asks nothing that may hang answers at once: no one need give up on it.
            if (!mayWaitOnKeyring) unanswered_ = false;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and everything queued has run
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Queued behind an operation that failed slowly, while the backend may still wait on the
            // keyring, or past the stop's budget: the backend is not asked, so no caller waits one
            // deadline per step. What only the files serve runs.
            if (job.kind != Job::Kind::barrier && ((mayWaitOnKeyring && job.queued < failQueuedBefore_) ||
                                                   (stopBy_ && Clock::now() >= *stopBy_))) {
                failJob(job);
                continue;
            }
        }
        const auto started = Clock::now();
        // An answer clears `unanswered_` as it is handed on.
        const bool answered = runJob(backend.get(), job);
        const auto ended = Clock::now();
        // A keyring that failed slowly may have been left out by the backend, which then serves on.
        mayWaitOnKeyring = mayWait();
        if (!answered && mayWaitOnKeyring && ended - started >= slowFailure_) {
            std::lock_guard lock(mutex_);
            failQueuedBefore_ = ended;
            unanswered_ = true;
        }
    }
}

}  // namespace palvero::platform
