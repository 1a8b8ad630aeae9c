// A reply or frame text held for parsing with simdjson: its values come out as nlohmann::json, and
// the text of a value inside it (a message the reader keeps as its raw message) can be found
// without building anything.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvero/Json.hpp"

namespace palvero::detail {

/// A copy of a JSON text with the padding simdjson reads past its end.
class JsonText {
  public:
    explicit JsonText(std::string_view bytes);

    /// The text's bytes (without the padding).
    std::string_view bytes() const noexcept { return {buffer_.data(), size_}; }

    /// The text parsed as parseJsonText does: the same value or the same refusal and description.
    std::optional<Json> parse(std::string* failure = nullptr) const;

    /// The text of member `key` of the top-level object (the last one where the key repeats, as the
    /// parsed value keeps it) when that member is an object or an array; none otherwise.
    std::optional<std::string_view> memberText(std::string_view key) const;

    /// The texts of the elements of `arrayText`, a span of bytes() holding an array, for the elements
    /// that are objects or arrays (an empty view for any other element); none when it is no array.
    std::optional<std::vector<std::string_view>> elementTexts(std::string_view arrayText) const;

    /// Calls `each(element, elementText)` for each element of the array member `key` of the top-level
    /// object in order, building one element's value at a time (its text as elementTexts() gives it).
    /// False, before any call, when simdjson refuses the text (or it is too large for simdjson's
    /// buffers) or it has no such array: the caller then takes parse() for the verdict.
    bool forEachElement(std::string_view key,
                        const std::function<void(Json&& element, std::string_view elementText)>& each) const;

  private:
    std::string buffer_;  // the bytes, then the padding
    std::size_t size_;
};

/// The value of `bytes` through simdjson, or none wherever simdjson refuses the text or the text is
/// too large for simdjson's buffers to be the smaller peak (the caller
/// then takes nlohmann's verdict, so no text is read differently). It refuses nesting deeper than
/// kMaxJsonDepth, which bounds the recursion that builds the value.
std::optional<Json> parseWithSimdjson(const JsonText& text);

}  // namespace palvero::detail
