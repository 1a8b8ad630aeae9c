// simdjson reads the text; the values are built as nlohmann::json, the library's public JSON type.
#include "model/JsonText.hpp"

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

#include "model/JsonHelpers.hpp"

namespace palvero::detail {
namespace {

// Texts up to this size keep the thread's parsers sized for them; a larger one gets parsers of its
// own, so one big reply does not keep its buffers alive on the thread.
constexpr std::size_t kKeptParserCapacity = std::size_t{256} << 10;

// simdjson holds about fourteen bytes of buffers per byte of text while it reads a value; past this
// size a text goes to nlohmann's parser, whose tree (about nine per byte) is the smaller peak.
constexpr std::size_t kLargestSimdjsonText = std::size_t{4} << 20;

// nlohmann keeps every integer that is not negative as unsigned; so do these values, so that a
// value reads, compares and prints the same whichever parser built it.
Json toJson(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::OBJECT: {
            Json object(Json::value_t::object);
            auto& members = object.get_ref<Json::object_t&>();
            for (auto [key, value] : simdjson::dom::object(element)) {
                // A repeated key keeps its last value, as nlohmann's parser does.
                members.insert_or_assign(std::string(key), toJson(value));
            }
            return object;
        }
        case element_type::ARRAY: {
            Json array(Json::value_t::array);
            auto& elements = array.get_ref<Json::array_t&>();
            simdjson::dom::array values(element);
            elements.reserve(values.size());
            for (simdjson::dom::element value : values) elements.push_back(toJson(value));
            return array;
        }
        case element_type::STRING:
            return Json(std::string(std::string_view(element)));
        case element_type::INT64: {
            const auto i = std::int64_t(element);
            if (i >= 0) return Json(static_cast<std::uint64_t>(i));
            return Json(i);
        }
        case element_type::UINT64:
            return Json(std::uint64_t(element));
        case element_type::DOUBLE:
            return Json(double(element));
        case element_type::BOOL:
            return Json(bool(element));
        case element_type::NULL_VALUE:
            return Json(nullptr);
    }
    return Json();
}

// A parser that refuses texts nested deeper than the library accepts (its depth counts as
// kMaxJsonDepth does: a lone "[]" is one level); none if it cannot get its buffers.
simdjson::dom::parser* boundedParser(simdjson::dom::parser& parser, std::size_t capacity) {
    if (parser.max_depth() == kMaxJsonDepth && parser.capacity() >= capacity) return &parser;
    if (parser.allocate(std::max(capacity, parser.capacity()), kMaxJsonDepth)) return nullptr;
    return &parser;
}

// The thread's parser of kind P for a text of `size` bytes, or a parser of its own for a large text
// or while the thread's is in use further up the stack (a reader that parses while a page is walked).
template <class P>
class LeasedParser {
  public:
    explicit LeasedParser(std::size_t size) {
        thread_local P kept;
        thread_local bool busy = false;
        if (size <= kKeptParserCapacity && !busy) {
            parser_ = &kept;
            busy_ = &busy;
            busy = true;
        } else {
            parser_ = &own_.emplace();
        }
    }
    ~LeasedParser() {
        if (busy_) *busy_ = false;
    }
    LeasedParser(const LeasedParser&) = delete;
    LeasedParser& operator=(const LeasedParser&) = delete;
    P& operator*() { return *parser_; }

  private:
    P* parser_ = nullptr;
    bool* busy_ = nullptr;
    std::optional<P> own_;
};

// simdjson's raw text of a value runs up to the next token, white space included.
std::string_view withoutTrailingSpace(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                             text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The raw text of an object or array value (consuming it); none for any other kind.
std::optional<std::string_view> containerText(simdjson::ondemand::value value) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type)) return std::nullopt;
    std::string_view raw;
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object object;
        if (value.get_object().get(object) || object.raw_json().get(raw)) return std::nullopt;
        return withoutTrailingSpace(raw);
    }
    if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array array;
        if (value.get_array().get(array) || array.raw_json().get(raw)) return std::nullopt;
        return withoutTrailingSpace(raw);
    }
    return std::nullopt;
}

}  // namespace

JsonText::JsonText(std::string_view bytes) : size_(bytes.size()) {
    buffer_.resize(bytes.size() + simdjson::SIMDJSON_PADDING);
    if (!bytes.empty()) std::memcpy(buffer_.data(), bytes.data(), bytes.size());
}

std::optional<Json> parseWithSimdjson(const JsonText& text) {
    const std::string_view bytes = text.bytes();
    if (bytes.size() > kLargestSimdjsonText) return std::nullopt;
    LeasedParser<simdjson::dom::parser> leased(bytes.size());
    simdjson::dom::parser* parser = boundedParser(*leased, bytes.size());
    simdjson::dom::element root;
    if (!parser || parser->parse(bytes.data(), bytes.size(), false).get(root)) return std::nullopt;
    try {
        return toJson(root);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool JsonText::forEachElement(std::string_view key,
                              const std::function<void(Json&&, std::string_view)>& each) const {
    if (size_ > kLargestSimdjsonText) return false;
    // The element texts first: the pass that finds them lets its buffers go before the value's parser
    // takes its own, so a page never holds both.
    std::optional<std::vector<std::string_view>> texts;
    if (auto arrayText = memberText(key)) texts = elementTexts(*arrayText);
    LeasedParser<simdjson::dom::parser> leased(size_);
    simdjson::dom::parser* parser = boundedParser(*leased, size_);
    simdjson::dom::element root;
    simdjson::dom::object object;
    if (!parser || parser->parse(buffer_.data(), size_, false).get(root) || root.get_object().get(object))
        return false;
    std::optional<simdjson::dom::element> member;
    for (auto [name, value] : object) {
        if (name == key) member = value;  // the last one, as the parsed value keeps it
    }
    simdjson::dom::array elements;
    if (!member || member->get_array().get(elements)) return false;
    if (texts && texts->size() != elements.size()) texts.reset();
    std::size_t index = 0;
    for (simdjson::dom::element element : elements) {
        each(toJson(element), texts ? (*texts)[index] : std::string_view());
        ++index;
    }
    return true;
}

std::optional<std::string_view> JsonText::memberText(std::string_view key) const {
    LeasedParser<simdjson::ondemand::parser> parser(size_);
    simdjson::ondemand::document document;
    if ((*parser).iterate(buffer_.data(), size_, buffer_.size()).get(document)) return std::nullopt;
    simdjson::ondemand::object object;
    if (document.get_object().get(object)) return std::nullopt;
    std::optional<std::string_view> found;
    for (auto field : object) {
        std::string_view name;
        if (field.unescaped_key().get(name)) return std::nullopt;
        if (name != key) continue;  // the value is skipped by the next step
        simdjson::ondemand::value value;
        if (field.value().get(value)) return std::nullopt;
        found = containerText(value);
    }
    return found;
}

std::optional<std::vector<std::string_view>> JsonText::elementTexts(std::string_view arrayText) const {
    const char* begin = buffer_.data();
    if (arrayText.data() < begin || arrayText.data() + arrayText.size() > begin + size_) return std::nullopt;
    const auto capacity = static_cast<std::size_t>(begin + buffer_.size() - arrayText.data());
    LeasedParser<simdjson::ondemand::parser> parser(arrayText.size());
    simdjson::ondemand::document document;
    if ((*parser).iterate(arrayText.data(), arrayText.size(), capacity).get(document)) return std::nullopt;
    simdjson::ondemand::array array;
    if (document.get_array().get(array)) return std::nullopt;
    std::vector<std::string_view> texts;
    for (auto element : array) {
        simdjson::ondemand::value value;
        if (element.get(value)) return std::nullopt;
        texts.push_back(containerText(value).value_or(std::string_view()));
    }
    return texts;
}

}  // namespace palvero::detail
