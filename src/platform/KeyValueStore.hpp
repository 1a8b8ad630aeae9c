// The user-defaults suites: typed values under text keys, opened by suite name, kept across restarts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"

namespace palvero::platform {

/// One suite. A value keeps its kind: a text, a boolean, a 64-bit integer, a double or a dictionary
/// (a JSON object); a missing key is missing. Safe for use from several threads.
class KeyValueStore {
  public:
    virtual ~KeyValueStore() = default;

    /// The value under `key`, or none when the key is missing.
    virtual std::optional<Json> value(std::string_view key) const = 0;
    /// Stores `value` under `key`. False when the value is of another kind than the five (or a double
    /// that is not finite) or cannot be kept; the key then holds what it held before.
    virtual bool setValue(std::string_view key, Json value) = 0;
    /// Stores `value` under `key` for every reader at once and keeps it a little later, off the caller's
    /// thread, folding quick successive writes into one: for values written often (the latest message
    /// id). False only for a value the suite cannot hold. The plain suite keeps it at once.
    virtual bool setValueSoon(std::string_view key, Json value) { return setValue(key, std::move(value)); }
    /// Returns once every change made so far is kept (the writes `setValueSoon` left for later too).
    virtual void flush() {}
    /// Hands what `setValueSoon` held back to the writer when it has waited its span already: the
    /// write falls due within a long task of the event loop too, not only between tasks.
    virtual void writeHeldBackIfDue() {}
    /// Removes the keys in one step; missing keys are no failure. False when the change cannot be kept.
    virtual bool removeValues(const std::vector<std::string>& keys) = 0;
    /// Every key held, in key order.
    virtual std::vector<std::string> keys() const = 0;

    bool remove(std::string_view key) { return removeValues({std::string(key)}); }
    bool contains(std::string_view key) const { return value(key).has_value(); }

    // Typed reads: the value when it is of that kind, else none.
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> intValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<Json> objectValue(std::string_view key) const;

    /// True for the five kinds a suite keeps.
    static bool isStorable(const Json& value) noexcept;
};

/// Opens a suite by name; within the process every opening of one name shares one object. Null when
/// the suite cannot be opened (a name that is not a plain file name, a data folder that cannot be made).
std::shared_ptr<KeyValueStore> openKeyValueSuite(std::string_view suiteName);
/// The host app's standard defaults: the suite named after its bundle id.
std::shared_ptr<KeyValueStore> standardKeyValueSuite();

/// Makes the suite for a name (null: cannot be opened). Tests install one; null goes back to the files.
using KeyValueSuiteOpener = std::function<std::shared_ptr<KeyValueStore>(std::string_view suiteName)>;
void setKeyValueSuiteOpener(KeyValueSuiteOpener opener);
/// Forgets every opened suite (the next opening reads the file again; in-memory suites start empty).
void resetKeyValueSuites();
/// Makes every suite opened so far keep what it still holds back (shutdown, exit).
void flushKeyValueSuites();

}  // namespace palvero::platform
