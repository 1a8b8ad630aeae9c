// The typed reads of a suite and the process-wide registry of opened suites.
#include "platform/KeyValueStore.hpp"

#include <cmath>
#include <map>
#include <mutex>

#include "palvero/config/HostApp.hpp"
#include "platform/KeyValueStoreFile.hpp"
#include "platform/LibraryDataFolder.hpp"

namespace palvero::platform {
namespace {

// Each suite name maps to one shared object: an opening looks in the mutex-guarded map first, and
// on a miss asks the installed opener, or the file-backed default when there is none. A suite that
// opened stays in the map until the registry is cleared, which installing another opener also
// does. The typed reads all go through the virtual value() and give none on a kind mismatch
// instead of converting.
struct Registry {
    std::mutex mutex;
    KeyValueSuiteOpener opener;
    std::map<std::string, std::shared_ptr<KeyValueStore>, std::less<>> opened;
};

// Never destroyed: the stop at exit (RuntimeShutdown) flushes the suites, whenever it runs.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

// Suite names become file names: plain names only, so no name reaches outside the data folder.
bool isPlainName(std::string_view name) {
    // The leading-dot test is what stops "..", since its characters all pass the loop below.
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

std::shared_ptr<KeyValueStore> openFileSuite(std::string_view suiteName) {
    if (!isPlainName(suiteName)) return nullptr;
    return FileKeyValueStore::open(libraryDataFolder() / (std::string(suiteName) + ".json"));
}

}  // namespace

std::optional<std::string> KeyValueStore::stringValue(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> KeyValueStore::boolValue(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> KeyValueStore::intValue(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    // is_number_integer() is true for unsigned numbers too, so they are split off here. A 5 parsed
    // from the file is unsigned and takes the branch below.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        // 9223372036854775808 is one past INT64_MAX and reads as none rather than wrapping to a
        // negative number.
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

std::optional<double> KeyValueStore::doubleValue(std::string_view key) const {
    auto v = value(key);
    // An integer 3 reads as none here; a double 3.0 is written as "3.0" and so stays a double
    // after a reload.
    if (!v || !v->is_number_float()) return std::nullopt;
    return v->get<double>();
}

std::optional<Json> KeyValueStore::objectValue(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

bool KeyValueStore::isStorable(const Json& value) noexcept {
    // JSON has no NaN or infinity: dump() would write null and lose the value.
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    // Must come before the last test, whose is_number_integer() would accept unsigned values
    // beyond INT64_MAX.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
    return value.is_string() || value.is_boolean() || value.is_number_integer() || value.is_object();
}

std::shared_ptr<KeyValueStore> openKeyValueSuite(std::string_view suiteName) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.opened.find(suiteName); it != r.opened.end()) return it->second;
    // Runs under the lock, so two threads asking for one new name get the same object. The opener
    // must not call back into the registry, as the mutex is not recursive.
    auto suite = r.opener ? r.opener(suiteName) : openFileSuite(suiteName);
    // A suite that cannot be opened is tried again next time: the folder may be writable by then.
    if (suite) r.opened.emplace(std::string(suiteName), suite);
    return suite;
}

std::shared_ptr<KeyValueStore> standardKeyValueSuite() {
    return openKeyValueSuite(HostApp::current().bundleId());
}

void setKeyValueSuiteOpener(KeyValueSuiteOpener opener) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.opener = std::move(opener);
    r.opened.clear();
}

void flushKeyValueSuites() {
    // The copies keep the suites alive while they flush outside the lock, so slow file writes do
    // not hold up openings.
    std::vector<std::shared_ptr<KeyValueStore>> suites;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [name, suite] : r.opened) suites.push_back(suite);
    }
    for (const auto& suite : suites)
        if (suite) suite->flush();
}

void resetKeyValueSuites() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Callers still holding a suite keep it alive; a file suite nobody else holds writes its
    // held-back changes in its destructor.
    r.opened.clear();
}

}  // namespace palvero::platform
