// A reply or frame text held for parsing with simdjson: its values are read in place through JsonView
// (or come out as nlohmann::json), and the text of a value inside it (a message the reader keeps as
// its raw message) can be found without building anything.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/JsonHelpers.hpp"
#include "model/JsonView.hpp"
#include "palvero/Json.hpp"

namespace simdjson::dom {
class parser;
}  // namespace simdjson::dom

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

    /// The array member `key` of the top-level object found by its bytes alone: the texts of its
    /// elements (spans of bytes()) and the text with that array emptied. None where the text is not of
    /// that plain shape (the key appears twice, or escaped, or the text is malformed): the caller then
    /// reads the text whole. That the split is what it seems is for the caller to check by parsing
    /// them (a JsonText of `rest`, a JsonDocument of each element).
    struct ListSplit {
        std::vector<std::string_view> elements;
        std::string rest;
    };
    std::optional<ListSplit> splitList(std::string_view key) const;

  private:
    std::string buffer_;  // the bytes, then the padding
    std::size_t size_;
};

/// A span of a JsonText (or the whole of it) parsed by simdjson, its values read in place. It holds the
/// thread's parser while it lives (or a parser of its own while that one is in use or for a large
/// text), so views of it are valid until it ends.
class JsonDocument {
  public:
    /// How deep the text may nest: kMaxJsonDepth for a whole text, two levels less for an element of
    /// an array member of a whole text's object (so that the whole nests no deeper than the limit).
    enum class Nesting { whole, listElement };

    /// Parses `span`, which lies inside `text`.
    JsonDocument(const JsonText& text, std::string_view span, Nesting nesting = Nesting::whole);
    explicit JsonDocument(const JsonText& text) : JsonDocument(text, text.bytes()) {}
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    /// The parsed value; absent when simdjson refused the text (or could not get its buffers).
    JsonView root() const noexcept { return root_; }

  private:
    std::unique_ptr<simdjson::dom::parser> own_;
    simdjson::dom::parser* parser_ = nullptr;
    bool* busy_ = nullptr;
    JsonView root_;
};

/// The value of `bytes` through simdjson, or none wherever simdjson refuses the text or the text is
/// too large for simdjson's buffers to be the smaller peak (the caller
/// then takes nlohmann's verdict, so no text is read differently). It refuses nesting deeper than
/// kMaxJsonDepth, which bounds the recursion that builds the value.
std::optional<Json> parseWithSimdjson(const JsonText& text);

}  // namespace palvero::detail
