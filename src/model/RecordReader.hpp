// The strict reader of the service's JSON records: exact keys, required or optional, null as absent,
// no conversion between kinds, and the first failure in field order fails the whole record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"

namespace palvero::detail {

/// Reads the fields of one JSON object in declaration order. A record type `R` reads itself with
/// `static void read(RecordReader&, R&)` and names itself with `static constexpr std::string_view
/// kRecordName`. After the first failure every further read is skipped, so a record's `read` simply lists its
/// fields.
class RecordReader {
  public:
    /// `path` is the dotted key path of this object inside the outermost record ("" at the top).
    RecordReader(const Json& object, std::string_view recordName, std::string path = {});
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool failed() const noexcept { return failure_.has_value(); }
    /// The readable description of the first failure ("" while none).
    const std::string& failure() const noexcept;

    // Required keys: present and not null.
    RecordReader& text(std::string_view key, std::string& out);
    RecordReader& integer(std::string_view key, std::int64_t& out);
    RecordReader& number(std::string_view key, double& out);
    RecordReader& boolean(std::string_view key, bool& out);
    RecordReader& texts(std::string_view key, std::vector<std::string>& out);

    // Optional keys: missing or null leave the field absent; any other kind fails.
    RecordReader& text(std::string_view key, std::optional<std::string>& out);
    RecordReader& integer(std::string_view key, std::optional<std::int64_t>& out);
    RecordReader& number(std::string_view key, std::optional<double>& out);
    RecordReader& boolean(std::string_view key, std::optional<bool>& out);
    RecordReader& texts(std::string_view key, std::optional<std::vector<std::string>>& out);

    /// A nested record, required or optional.
    template <class R>
    RecordReader& record(std::string_view key, R& out) {
        if (const Json* v = requiredValue(key)) readNested(key, *v, out);
        return *this;
    }
    template <class R>
    RecordReader& record(std::string_view key, std::optional<R>& out) {
        if (const Json* v = optionalValue(key)) {
            R value{};
            if (readNested(key, *v, value)) out = std::move(value);
        }
        return *this;
    }

    /// A list of nested records, required or optional. Every element must be an object.
    template <class R>
    RecordReader& records(std::string_view key, std::vector<R>& out) {
        if (const Json* v = requiredValue(key)) readList(key, *v, out);
        return *this;
    }
    template <class R>
    RecordReader& records(std::string_view key, std::optional<std::vector<R>>& out) {
        if (const Json* v = optionalValue(key)) {
            std::vector<R> values;
            if (readList(key, *v, values)) out = std::move(values);
        }
        return *this;
    }

    /// Reads `value` as the record `R`; fails when it is not an object or any field fails.
    template <class R>
    static std::optional<R> read(const Json& value, std::string* failure = nullptr, std::string path = {}) {
        RecordReader reader(value, R::kRecordName, std::move(path));
        R out{};
        if (!reader.failed()) R::read(reader, out);
        if (reader.failed()) {
            if (failure) *failure = reader.failure();
            return std::nullopt;
        }
        return out;
    }

    /// Integral JSON number that fits a signed 64-bit integer (an integral float such as 5.0 counts).
    static std::optional<std::int64_t> asInteger(const Json& v) noexcept;

  private:
    const Json* requiredValue(std::string_view key);
    const Json* optionalValue(std::string_view key);
    void fail(std::string_view key, std::string_view reason);
    std::string childPath(std::string_view key) const;
    std::string childPath(std::string_view key, std::size_t index) const;
    void adopt(const RecordReader& child);

    // A nested reader: its path is made from its parent's only when a failure names it, so reading a
    // record that is well formed builds no path text at all.
    RecordReader(const Json& object, std::string_view recordName, const RecordReader& parent,
                 std::string_view key, std::size_t index);
    std::string path() const;
    static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

    template <class R>
    bool readNested(std::string_view key, const Json& v, R& out, std::size_t index = kNoIndex) {
        RecordReader child(v, R::kRecordName, *this, key, index);
        if (!child.failed()) R::read(child, out);
        if (child.failed()) {
            adopt(child);
            return false;
        }
        return true;
    }
    template <class R>
    bool readList(std::string_view key, const Json& v, std::vector<R>& out) {
        if (!v.is_array()) {
            fail(key, "expected an array");
            return false;
        }
        out.clear();
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            R element{};
            if (!readNested(key, v[i], element, i)) return false;
            out.push_back(std::move(element));
        }
        return true;
    }

    const Json& object_;
    std::string_view recordName_;
    std::string rootPath_;                  // the path of a reader made from outside
    const RecordReader* parent_ = nullptr;  // a nested reader's parent, which outlives it
    std::string_view key_;                  // the key it was read from in its parent
    std::size_t index_ = kNoIndex;          // its place in a list under that key
    std::optional<std::string> failure_;
};

/// The kind of a JSON value in words, for failure descriptions.
std::string_view jsonKindName(const Json& v) noexcept;

}  // namespace palvero::detail
