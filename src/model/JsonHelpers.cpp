// The shared JSON helpers.
#include "model/JsonHelpers.hpp"

#include "model/JsonText.hpp"
#include "model/RecordReader.hpp"

#include <vector>

namespace palvero::detail {
namespace {

constexpr std::string_view kJsonException = "ERROR_JSON_EXCEPTION";

// What the fallback parse must know before it runs, from one pass over the text.
struct TextScan {
    bool nestingWithin = true;                   ///< array/object nesting stays within the limit
    std::size_t nulAt = std::string_view::npos;  ///< the first NUL byte outside a string
};

// Counts the array/object nesting outside strings, stopping past `limit`, as far as nlohmann's parser
// reads: it takes a NUL byte outside a string for the end of the input, so the scan ends there too
// and says where it is. The text is not validated here: the parser does that.
TextScan scanText(std::string_view bytes, std::size_t limit) {
    TextScan scan;
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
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
            case '\0':
                scan.nulAt = i;
                return scan;
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) {
                    scan.nestingWithin = false;
                    return scan;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return scan;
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
        const TextScan scan = scanText(text, kMaxJsonDepth);
        if (!scan.nestingWithin) {
            return fail("JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        // nlohmann's parser would stop at a NUL outside a string and accept what came before it. No
        // JSON text holds one: what comes before is judged as the parser judges it, and if that is a
        // value, the NUL is refused as the parser refuses any other byte after the value.
        const std::string_view read = text.substr(0, scan.nulAt);
        try {
            value = Json::parse(read.begin(), read.end());
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        if (scan.nulAt != std::string_view::npos) {
            return fail(Json::parse_error::create(
                            101, scan.nulAt + 1,
                            "syntax error while parsing value - invalid literal; last read: '<U+0000>'; "
                            "expected end of input",
                            nullptr)
                            .what());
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
