// The shared JSON helpers.
#include "model/JsonHelpers.hpp"

#include "model/JsonText.hpp"
#include "model/RecordReader.hpp"

#include <vector>

namespace palvero::detail {
namespace {

constexpr std::string_view kJsonException = "ERROR_JSON_EXCEPTION";

// Depth of the deepest array/object nesting, counted outside strings; stops counting past `limit`.
// The text is not validated here: the parser does that.
bool nestingWithin(std::string_view bytes, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

bool jsonDepthWithin(const Json& value, std::size_t limit) noexcept {
    if (!value.is_structured()) return true;
    // Each entry: a container and its depth; the walk is iterative so depth costs heap, not stack.
    std::vector<std::pair<const Json*, std::size_t>> pending;
    try {
        pending.emplace_back(&value, 1);
        while (!pending.empty()) {
            auto [node, depth] = pending.back();
            pending.pop_back();
            if (depth > limit) return false;
            for (const Json& child : *node) {
                if (child.is_structured()) pending.emplace_back(&child, depth + 1);
            }
        }
    } catch (...) {
        return false;  // out of memory while walking: treat as too deep
    }
    return true;
}

std::optional<Json> parseJsonText(std::string_view bytes, std::string* failure) {
    return JsonText(bytes).parse(failure);
}

std::optional<Json> JsonText::parse(std::string* failure) const {
    auto fail = [&](std::string description) -> std::optional<Json> {
        if (failure) *failure = std::move(description);
        return std::nullopt;
    };
    // simdjson reads what it accepts several times faster, and accepts no deeper nesting than the
    // limit; whatever it refuses (too deep, a byte order mark, an integer past 64 bits, malformed text)
    // is checked and parsed as before, so the verdict and its description stay nlohmann's.
    std::optional<Json> value = parseWithSimdjson(*this);
    if (!value) {
        const std::string_view text = bytes();
        if (!nestingWithin(text, kMaxJsonDepth)) {
            return fail("JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        try {
            value = Json::parse(text.begin(), text.end());
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    if (!value->is_object() && !value->is_array()) {
        return fail(std::string("JSON text must have an object or an array at its top level, found ") +
                    std::string(jsonKindName(*value)));
    }
    return value;
}

Result<std::optional<Json>> parseResponseData(std::string_view bytes) {
    return parseResponseData(JsonText(bytes));
}

Result<std::optional<Json>> parseResponseData(const JsonText& text) {
    std::string failure;
    std::optional<Json> parsed = text.parse(&failure);
    if (!parsed) return Result<std::optional<Json>>::failure(exceptionFromError(failure));
    if (!parsed->is_object()) {
        return Result<std::optional<Json>>::failure(std::string(kJsonException),
                                                    "The provided JSON is not valid.");
    }
    auto it = parsed->find("data");
    if (it == parsed->end()) return Result<std::optional<Json>>::success(std::nullopt);
    return Result<std::optional<Json>>::success(std::move(*it));
}

PalveroException exceptionFromError(std::string_view description) {
    return PalveroException(std::string(kJsonException), std::string(description));
}

PalveroException exceptionFromError(const std::exception& failure) {
    return exceptionFromError(failure.what());
}

void PalveroCodableError::Detail::read(RecordReader& r, Detail& out) {
    r.text("code", out.code).text("message", out.message);
}

void PalveroCodableError::read(RecordReader& r, PalveroCodableError& out) {
    r.record("error", out.error);
}

PalveroException exceptionFromErrorBody(std::string_view bytes) {
    std::string failure;
    std::optional<Json> parsed = parseJsonText(bytes, &failure);
    if (parsed) {
        if (auto envelope = RecordReader::read<PalveroCodableError>(*parsed, &failure)) {
            return PalveroException(std::move(envelope->error.code), std::move(envelope->error.message));
        }
    }
    return PalveroException("SOMETHING_WENT_WRONG", std::move(failure));
}

}  // namespace palvero::detail
