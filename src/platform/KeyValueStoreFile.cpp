// The file-backed suite: load once, write the whole suite through on every change.
#include "platform/KeyValueStoreFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/LibraryDataFolder.hpp"

namespace palvero::platform {
namespace {

// The suite file is an object of the values; a hand-edited value of another kind is kept as it is
// and simply reads as none through the typed reads.
Json toDocument(const std::map<std::string, Json, std::less<>>& values) {
    Json doc = Json::object();
    for (const auto& [key, value] : values) doc[key] = value;
    return doc;
}

// Keeps an unreadable file under a name of its own that does not exist yet. False when it could not be
// kept: the caller must then not write over it.
bool setAside(const std::filesystem::path& file) {
    using namespace std::chrono;
    const auto stamp = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    for (int n = 0; n < 1000; ++n) {
        std::string suffix = ".corrupt-";
        suffix.append(std::to_string(stamp));
        if (n) suffix.append("-").append(std::to_string(n));
        auto aside = file;
        aside += suffix;
        std::error_code ec;
        if (std::filesystem::exists(aside, ec) || ec) continue;
        // link + unlink rather than rename: link fails when the name was taken meanwhile.
        if (::link(file.c_str(), aside.c_str()) == 0) {
            ::unlink(file.c_str());
            return true;
        }
        if (errno == EEXIST) continue;
        // A file system without hard links: the name was free a moment ago.
        if (::rename(file.c_str(), aside.c_str()) == 0) return true;
        return false;
    }
    return false;
}

}  // namespace

std::shared_ptr<FileKeyValueStore> FileKeyValueStore::open(const std::filesystem::path& file) {
    if (!ensurePrivateFolder(file.parent_path())) return nullptr;
    auto store = std::shared_ptr<FileKeyValueStore>(new FileKeyValueStore(file));
    if (!store->load()) return nullptr;
    return store;
}

bool FileKeyValueStore::load() {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(file_, ec);
    if (status.type() == std::filesystem::file_type::not_found) return true;  // no file yet: an empty suite
    // Something that cannot be read is not taken for an empty suite: a write would replace it.
    if (ec || status.type() != std::filesystem::file_type::regular) return false;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    in.close();
    Json doc = Json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return setAside(file_);
    for (auto& [key, value] : doc.items()) values_.emplace(key, value);
    return true;
}

FileKeyValueStore::~FileKeyValueStore() {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        timer = std::move(soonWriteTimer_);
    }
    if (timer) timer->invalidate();
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();  // the writer keeps what it was asked to write first
    flush();                                 // then what still waited for its timer
}

bool FileKeyValueStore::persist(const Values& values, std::uint64_t version) {
    std::lock_guard lock(fileMutex_);
    if (version <= writtenVersion_) return true;  // the file holds this state or a later one
    std::string text;
    try {
        text = toDocument(values).dump();
    } catch (const Json::exception&) {
        return false;  // a text that is not UTF-8 cannot be kept in a JSON file
    }
    if (!writeFileAtomically(file_, text, 0600)) return false;
    writtenVersion_ = version;
    fileWrites_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void FileKeyValueStore::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return writePending_ || stopping_; });
        if (writePending_) {
            writePending_ = false;
            Values snapshot = values_;
            const auto version = version_;
            lock.unlock();
            // A failed write stays in memory; the next change of the suite writes it again.
            (void)persist(snapshot, version);
            lock.lock();
            continue;
        }
        if (stopping_) return;
    }
}

void FileKeyValueStore::armSoonWrite() {
    // The loop's clock paces the writes (tests move it in virtual time). A suite written before any
    // loop runs has nothing to pace it: its writer is asked at once.
    auto loop = runningEventLoop();
    if (!loop) {
        soonWriteDue();
        return;
    }
    const std::int64_t armedAt = loop->now();
    auto timer = loop->scheduleTimer(kSoonWriteIntervalMs, false, [weak = weak_from_this()](Timer&) {
        if (auto self = weak.lock()) self->soonWriteDue();
    });
    std::lock_guard lock(mutex_);
    soonWriteArmedAt_ = armedAt;
    soonWriteTimer_ = std::move(timer);
}

void FileKeyValueStore::writeHeldBackIfDue() {
    auto loop = runningEventLoop();
    if (!loop) return;
    const std::int64_t now = loop->now();
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mutex_);
        // The armed timer is known once armSoonWrite has stored it: until then the change is fresh.
        if (!soonWriteArmed_ || !soonWriteTimer_ || now - soonWriteArmedAt_ < kSoonWriteIntervalMs) return;
        // The next change arms a timer of its own.
        timer = std::move(soonWriteTimer_);
    }
    timer->invalidate();
    soonWriteDue();
}

void FileKeyValueStore::soonWriteDue() {
    {
        std::lock_guard lock(mutex_);
        soonWriteArmed_ = false;
        if (stopping_) return;
        // The writer takes the values as they are when it runs: the newest, whatever came meanwhile.
        writePending_ = true;
        if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
    }
    wake_.notify_one();
}

void FileKeyValueStore::flush() {
    Values snapshot;
    std::uint64_t version = 0;
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mutex_);
        // Nothing is held back once this write is done: the next change arms a timer of its own (the
        // armed one may belong to a loop that has stopped and will never fire).
        soonWriteArmed_ = false;
        timer = std::move(soonWriteTimer_);
        if (version_ != 0) {
            // A write the writer was asked for is done here instead.
            writePending_ = false;
            snapshot = values_;
            version = version_;
        }
    }
    if (timer) timer->invalidate();
    if (version == 0) return;  // nothing changed since the file was read
    {
        std::lock_guard lock(fileMutex_);  // waits for a write the writer has under way
        if (writtenVersion_ >= version) return;
    }
    (void)persist(snapshot, version);
}

std::optional<Json> FileKeyValueStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool FileKeyValueStore::setValue(std::string_view key, Json value) {
    if (!isStorable(value)) return false;
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value && it->second.type() == value.type()) return true;
    auto next = values_;
    next.insert_or_assign(std::string(key), std::move(value));
    if (!persist(next, version_ + 1)) return false;
    values_ = std::move(next);
    ++version_;
    return true;
}

bool FileKeyValueStore::setValueSoon(std::string_view key, Json value) {
    if (!isStorable(value)) return false;
    try {
        (void)value.dump();
    } catch (const Json::exception&) {
        return false;  // could never be written to the file
    }
    bool arm = false;
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it != values_.end() && it->second == value && it->second.type() == value.type()) return true;
        values_.insert_or_assign(std::string(key), std::move(value));
        ++version_;
        arm = !soonWriteArmed_;
        soonWriteArmed_ = true;
    }
    if (arm) armSoonWrite();
    return true;
}

bool FileKeyValueStore::removeValues(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    auto next = values_;
    for (const auto& key : keys) next.erase(key);
    if (next.size() == values_.size()) return true;
    if (!persist(next, version_ + 1)) return false;
    values_ = std::move(next);
    ++version_;
    return true;
}

std::vector<std::string> FileKeyValueStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [key, _] : values_) out.push_back(key);
    return out;
}

}  // namespace palvero::platform
