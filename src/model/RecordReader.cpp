// The strict record reader.
#include "model/RecordReader.hpp"

#include <cmath>

namespace palvero::detail {

// Reads a JSON object field by field into typed variables and keeps the first problem it meets.
// The typed readers fetch a value through requiredValue or optionalValue, check its kind, then
// store it or call fail. They share failure_: once it is set, both lookups return an absent view,
// so the rest of a chained read does nothing and the first message survives. A nested reader
// points at its parent, builds its key path from it on demand, and has its failure copied upward
// by adopt.
std::string_view jsonKindName(const Json& v) noexcept {
    return jsonKindName(JsonView(v));
}

namespace {

// An empty path is left out along with its colon, so a bad top-level value reads "Meta: expected
// an object, found ..." and a nested one "Pagination: meta.pagination: expected an object, found
// ...".
std::string objectExpected(std::string_view recordName, const std::string& path, JsonView found) {
    std::string where = path.empty() ? std::string() : path + ": ";
    return std::string(recordName) + ": " + where + "expected an object, found " +
           std::string(jsonKindName(found));
}

}  // namespace

RecordReader::RecordReader(JsonView object, std::string_view recordName, std::string path)
    : object_(object), members_(object), recordName_(recordName), rootPath_(std::move(path)) {
    // A value of the wrong kind fails at construction, so callers must test failed() before they
    // read fields.
    if (!object_.isObject()) failure_ = objectExpected(recordName_, rootPath_, object_);
}

// Keeps a pointer to the parent and a view of the key, so both must outlive this reader. They are
// set in the initializer list because path() in the body already depends on them.
RecordReader::RecordReader(JsonView object, std::string_view recordName, const RecordReader& parent,
                           std::string_view key, std::size_t index)
    : object_(object), members_(object), recordName_(recordName), parent_(&parent), key_(key), index_(index) {
    if (!object_.isObject()) failure_ = objectExpected(recordName_, path(), object_);
}

// Walks up through the parents to the root path. An element at index 2 of the key "receipts" under
// "data" gives data.receipts[2].
std::string RecordReader::path() const {
    if (!parent_) return rootPath_;
    return index_ == kNoIndex ? parent_->childPath(key_) : parent_->childPath(key_, index_);
}

const std::string& RecordReader::failure() const noexcept {
    // The result is a reference, so the case without a failure needs a string that lives on after
    // the call.
    static const std::string none;
    return failure_ ? *failure_ : none;
}

std::string RecordReader::childPath(std::string_view key) const {
    std::string path = this->path();
    // At the top level the path is empty, and the key then stands alone without a leading dot.
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string RecordReader::childPath(std::string_view key, std::size_t index) const {
    return childPath(key) + "[" + std::to_string(index) + "]";
}

void RecordReader::fail(std::string_view key, std::string_view reason) {
    // The first failure wins. Later calls must not replace it, or the message would name a
    // consequence rather than the cause.
    if (failure_) return;
    failure_ = std::string(recordName_) + ": key \"" + childPath(key) + "\": " + std::string(reason);
}

// The child's text is copied as it is, since it already carries the child's record name and its
// path from the root.
void RecordReader::adopt(const RecordReader& child) {
    if (!failure_ && child.failure_) failure_ = *child.failure_;
}

JsonView RecordReader::requiredValue(std::string_view key) {
    // An absent view tells the typed reader to leave its output alone; this is how one failure
    // skips the fields that follow.
    if (failure_) return {};
    JsonView v = members_.find(key);
    if (!v.present()) {
        fail(key, "required key is missing");
        return {};
    }
    if (v.isNull()) {
        fail(key, "required key is null");
        return {};
    }
    return v;
}

JsonView RecordReader::optionalValue(std::string_view key) {
    if (failure_) return {};
    JsonView v = members_.find(key);
    // Null becomes an absent view here, so for optional keys it is treated like a missing key and
    // the caller's field is not touched.
    if (v.isNull()) return {};
    return v;
}

// Accepts a number only when its exact value fits a signed 64-bit integer; other kinds, strings of
// digits included, give nullopt.
std::optional<std::int64_t> RecordReader::asInteger(JsonView v) noexcept {
    switch (v.kind()) {
        case JsonView::Kind::integer:
            return v.int64();
        case JsonView::Kind::unsignedInteger: {
            const auto u = v.uint64();
            // 9223372036854775807 is the largest value that passes. One more would turn negative
            // in the cast below.
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case JsonView::Kind::floating: {
            const double d = v.number();
            // [-2^63, 2^63) is exactly representable at both ends; anything outside would overflow the cast.
            constexpr double kLimit = 9223372036854775808.0;
            // 5.0 passes and becomes 5, while 5.5 differs from its truncated value and is refused.
            // The upper bound is exclusive because INT64_MAX is one less than 2^63.
            if (!std::isfinite(d) || std::trunc(d) != d || d < -kLimit || d >= kLimit) return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

namespace {

std::string kindMismatch(std::string_view expected, JsonView v) {
    return "expected " + std::string(expected) + ", found " + std::string(jsonKindName(v));
}

}  // namespace

RecordReader& RecordReader::text(std::string_view key, std::string& out) {
    if (JsonView v = requiredValue(key); v.present()) {
        if (v.isString())
            out = std::string(v.string());
        else
            fail(key, kindMismatch("a string", v));
    }
    return *this;
}

RecordReader& RecordReader::text(std::string_view key, std::optional<std::string>& out) {
    if (JsonView v = optionalValue(key); v.present()) {
        if (v.isString())
            out = std::string(v.string());
        else
            fail(key, kindMismatch("a string", v));
    }
    return *this;
}

// The output changes only on success. A number that asInteger refuses, such as 5.5, gets its own
// wording, because its kind alone would not explain the refusal.
RecordReader& RecordReader::integer(std::string_view key, std::int64_t& out) {
    if (JsonView v = requiredValue(key); v.present()) {
        if (auto i = asInteger(v))
            out = *i;
        else
            fail(key, v.isNumber() ? "number is not an integer that fits 64 bits"
                                   : kindMismatch("an integer", v));
    }
    return *this;
}

RecordReader& RecordReader::integer(std::string_view key, std::optional<std::int64_t>& out) {
    if (JsonView v = optionalValue(key); v.present()) {
        if (auto i = asInteger(v))
            out = *i;
        else
            fail(key, v.isNumber() ? "number is not an integer that fits 64 bits"
                                   : kindMismatch("an integer", v));
    }
    return *this;
}

RecordReader& RecordReader::number(std::string_view key, double& out) {
    if (JsonView v = requiredValue(key); v.present()) {
        if (v.isNumber())
            out = v.number();
        else
            fail(key, kindMismatch("a number", v));
    }
    return *this;
}

RecordReader& RecordReader::number(std::string_view key, std::optional<double>& out) {
    if (JsonView v = optionalValue(key); v.present()) {
        if (v.isNumber())
            out = v.number();
        else
            fail(key, kindMismatch("a number", v));
    }
    return *this;
}

RecordReader& RecordReader::boolean(std::string_view key, bool& out) {
    if (JsonView v = requiredValue(key); v.present()) {
        if (v.isBoolean())
            out = v.boolean();
        else
            fail(key, kindMismatch("a boolean", v));
    }
    return *this;
}

RecordReader& RecordReader::boolean(std::string_view key, std::optional<bool>& out) {
    if (JsonView v = optionalValue(key); v.present()) {
        if (v.isBoolean())
            out = v.boolean();
        else
            fail(key, kindMismatch("a boolean", v));
    }
    return *this;
}

namespace {

// Reads an array of strings; on failure names the first bad element.
std::optional<std::string> readTexts(JsonView v, std::vector<std::string>& out) {
    if (!v.isArray()) return kindMismatch("an array of strings", v);
    // Elements are gathered in a local list, so a bad element halfway through leaves the caller's
    // list as it was.
    std::vector<std::string> values;
    values.reserve(v.size());
    std::optional<std::string> problem;
    v.forEachElement([&](JsonView element) {
        // This return skips only the current element; the test repeats for later ones so that the
        // first bad element stays the one reported.
        if (problem) return;
        if (!element.isString()) {
            // Each earlier element was a string and was appended, so the list's size equals the
            // index of the bad one: for ["a", 5] it is element 1.
            problem = "element " + std::to_string(values.size()) + ": " + kindMismatch("a string", element);
            return;
        }
        values.emplace_back(element.string());
    });
    if (problem) return problem;
    out = std::move(values);
    return std::nullopt;
}

}  // namespace

RecordReader& RecordReader::texts(std::string_view key, std::vector<std::string>& out) {
    if (JsonView v = requiredValue(key); v.present()) {
        if (auto problem = readTexts(v, out)) fail(key, *problem);
    }
    return *this;
}

RecordReader& RecordReader::texts(std::string_view key, std::optional<std::vector<std::string>>& out) {
    if (JsonView v = optionalValue(key); v.present()) {
        // Reading into a plain vector first keeps the optional unset on failure, while a valid
        // empty array still yields a present, empty list.
        std::vector<std::string> values;
        if (auto problem = readTexts(v, values))
            fail(key, *problem);
        else
            out = std::move(values);
    }
    return *this;
}

}  // namespace palvero::detail
