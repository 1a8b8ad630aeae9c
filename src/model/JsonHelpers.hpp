// Shared JSON helpers for the service's replies: the strict text parser, the "data" unwrapper and the
// two error builders every reader and the REST client use.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"

namespace palvero::detail {

class JsonText;
class RecordReader;

/// Deepest nesting of arrays and objects accepted in a reply. Deeper texts are refused (by simdjson
/// as it reads, and by a scan before nlohmann's parser), so neither the parsers, the recursive value
/// builder nor the recursive printers can exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

/// Whether `value` nests arrays and objects at most `limit` deep (checked without recursion). Values
/// built in memory by a caller can be deeper than any parsed text; copying one recurses.
bool jsonDepthWithin(const Json& value, std::size_t limit) noexcept;

/// Parses `bytes` as JSON whose top level is an object or an array (through simdjson where it accepts
/// the text, into the value nlohmann's parser would build). Never throws: on failure it returns none
/// and, when `failure` is given, stores a readable description there.
std::optional<Json> parseJsonText(std::string_view bytes, std::string* failure = nullptr);

/// Unwraps the "data" member of a successful reply. The value is none (with no error) when the
/// object has no "data"; a JSON null under "data" is returned as a null value.
Result<std::optional<Json>> parseResponseData(std::string_view bytes);
/// The same for a text already held for parsing.
Result<std::optional<Json>> parseResponseData(const JsonText& text);

/// "ERROR_JSON_EXCEPTION" with the failure's own description.
PalveroException exceptionFromError(std::string_view description);
PalveroException exceptionFromError(const std::exception& failure);

/// The service's error envelope read from an error reply, or "SOMETHING_WENT_WRONG" with the reason
/// it could not be read.
PalveroException exceptionFromErrorBody(std::string_view bytes);

/// The body of an error reply: {"error": {"code": text, "message": text}}.
struct PalveroCodableError {
    struct Detail {
        static constexpr std::string_view kRecordName = "PalveroCodableError.error";
        std::string code;
        std::string message;
        static void read(RecordReader& r, Detail& out);
    };
    static constexpr std::string_view kRecordName = "PalveroCodableError";
    Detail error;
    static void read(RecordReader& r, PalveroCodableError& out);
};

}  // namespace palvero::detail
