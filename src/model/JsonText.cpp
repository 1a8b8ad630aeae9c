// simdjson reads the text; the values are built as nlohmann::json, the library's public JSON type.
#include "model/JsonText.hpp"

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "model/JsonHelpers.hpp"
#include "model/SimdjsonElement.hpp"

namespace palvero::detail {
namespace {

// Texts up to this size keep the thread's parsers sized for them; a larger one gets parsers of its
// own, so one big reply does not keep its buffers alive on the thread.
constexpr std::size_t kKeptParserCapacity = std::size_t{256} << 10;

// simdjson holds about fourteen bytes of buffers per byte of text while it reads a value; past this
// size a text goes to nlohmann's parser, whose tree (about nine per byte) is the smaller peak.
constexpr std::size_t kLargestSimdjsonText = std::size_t{4} << 20;

// A parser that refuses texts nested deeper than `depth` (counted as kMaxJsonDepth counts: a lone
// "[]" is one level); none if it cannot get its buffers.
simdjson::dom::parser* boundedParser(simdjson::dom::parser& parser, std::size_t capacity,
                                     std::size_t depth = kMaxJsonDepth) {
    if (parser.max_depth() == depth && parser.capacity() >= capacity) return &parser;
    if (parser.allocate(std::max(capacity, parser.capacity()), depth)) return nullptr;
    return &parser;
}

// The parser of kind P a thread keeps for nesting `Depth` and whether it is in use. Each depth gets a
// parser of its own, so that a page's elements and the page do not take turns reallocating one.
template <class P, std::size_t Depth>
struct KeptParser {
    static P& parser() {
        thread_local P kept;
        return kept;
    }
    static bool& busy() {
        thread_local bool inUse = false;
        return inUse;
    }
};

// The thread's parser of kind P for a text of `size` bytes, or a parser of its own for a large text
// or while the thread's is in use further up the stack (a reader that parses while a page is walked).
template <class P, std::size_t Depth = kMaxJsonDepth>
class LeasedParser {
  public:
    explicit LeasedParser(std::size_t size) {
        using Kept = KeptParser<P, Depth>;
        if (size <= kKeptParserCapacity && !Kept::busy()) {
            parser_ = &Kept::parser();
            busy_ = &Kept::busy();
            *busy_ = true;
        } else {
            own_ = std::make_unique<P>();
            parser_ = own_.get();
        }
    }
    ~LeasedParser() {
        if (busy_) *busy_ = false;
    }
    LeasedParser(const LeasedParser&) = delete;
    LeasedParser& operator=(const LeasedParser&) = delete;
    P& operator*() { return *parser_; }

    // Hands the parser to an owner that outlives this lease: its own parser, if any, and the flag
    // to clear when it is done.
    P* release(std::unique_ptr<P>& own, bool*& busy) {
        own = std::move(own_);
        busy = busy_;
        busy_ = nullptr;
        return parser_;
    }

  private:
    P* parser_ = nullptr;
    bool* busy_ = nullptr;
    std::unique_ptr<P> own_;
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
        return viewOf(root).toJson();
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
        each(viewOf(element).toJson(), texts ? (*texts)[index] : std::string_view());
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

namespace {

// The depth an element of a top-level object's array may have, so that the whole text nests no
// deeper than kMaxJsonDepth.
constexpr std::size_t kListElementDepth = kMaxJsonDepth - 2;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool isJsonSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The byte scanner of splitList: it finds where values begin and end, and leaves their checking to
// simdjson.
struct Scanner {
    std::string_view b;

    std::size_t space(std::size_t at) const {
        while (at < b.size() && isJsonSpace(b[at])) ++at;
        return at;
    }
    bool is(std::size_t at, char c) const { return at < b.size() && b[at] == c; }

    // Past the string opening at `at` (a quote), or kNone.
    std::size_t string(std::size_t at) const {
        std::size_t from = at + 1;
        while (from < b.size()) {
            const void* q = std::memchr(b.data() + from, '"', b.size() - from);
            if (!q) return kNone;
            const auto quote = static_cast<std::size_t>(static_cast<const char*>(q) - b.data());
            std::size_t backslashes = 0;
            while (quote - backslashes > at + 1 && b[quote - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return quote + 1;
            from = quote + 1;
        }
        return kNone;
    }

    // Past the value beginning at `at`, or kNone.
    std::size_t value(std::size_t at) const {
        if (at >= b.size()) return kNone;
        const char c = b[at];
        if (c == '"') return string(at);
        if (c == '{' || c == '[') {
            std::size_t depth = 0;
            while (at < b.size()) {
                const char d = b[at];
                if (d == '"') {
                    at = string(at);
                    if (at == kNone) return kNone;
                    continue;
                }
                if (d == '{' || d == '[') ++depth;
                if (d == '}' || d == ']') {
                    if (--depth == 0) return at + 1;
                }
                ++at;
            }
            return kNone;
        }
        const std::size_t begin = at;
        while (at < b.size() && !isJsonSpace(b[at]) && b[at] != ',' && b[at] != ']' && b[at] != '}') ++at;
        return at == begin ? kNone : at;
    }
};

}  // namespace

std::optional<JsonText::ListSplit> JsonText::splitList(std::string_view key) const {
    const Scanner s{bytes()};
    std::size_t at = s.space(0);
    if (!s.is(at, '{')) return std::nullopt;
    at = s.space(at + 1);
    ListSplit split;
    std::size_t arrayBegin = kNone;
    std::size_t arrayEnd = kNone;
    while (!s.is(at, '}')) {
        if (!s.is(at, '"')) return std::nullopt;
        const std::size_t keyEnd = s.string(at);
        if (keyEnd == kNone) return std::nullopt;
        const std::string_view name = s.b.substr(at + 1, keyEnd - at - 2);
        at = s.space(keyEnd);
        if (!s.is(at, ':')) return std::nullopt;
        at = s.space(at + 1);
        if (name == key) {
            if (arrayBegin != kNone || !s.is(at, '[')) return std::nullopt;
            arrayBegin = at;
            at = s.space(at + 1);
            if (s.is(at, ']')) {
                ++at;
            } else {
                while (true) {
                    const std::size_t end = s.value(at);
                    if (end == kNone) return std::nullopt;
                    split.elements.push_back(s.b.substr(at, end - at));
                    at = s.space(end);
                    if (s.is(at, ']')) {
                        ++at;
                        break;
                    }
                    if (!s.is(at, ',')) return std::nullopt;
                    at = s.space(at + 1);
                }
            }
            arrayEnd = at;
        } else {
            at = s.value(at);
            if (at == kNone) return std::nullopt;
        }
        at = s.space(at);
        if (s.is(at, ',')) {
            at = s.space(at + 1);
            if (s.is(at, '}')) return std::nullopt;
        } else if (!s.is(at, '}')) {
            return std::nullopt;
        }
    }
    if (arrayBegin == kNone) return std::nullopt;
    split.rest.reserve(s.b.size() - (arrayEnd - arrayBegin) + 2);
    split.rest.append(s.b.substr(0, arrayBegin)).append("[]").append(s.b.substr(arrayEnd));
    return split;
}

JsonDocument::JsonDocument(const JsonText& text, std::string_view span, Nesting nesting) {
    const std::string_view bytes = text.bytes();
    if (span.data() < bytes.data() || span.data() + span.size() > bytes.data() + bytes.size()) return;
    if (span.size() > kLargestSimdjsonText) return;
    auto parse = [&](auto& leased, std::size_t depth) {
        if (!boundedParser(*leased, span.size(), depth)) return;
        parser_ = leased.release(own_, busy_);
        simdjson::dom::element root;
        if (!parser_->parse(span.data(), span.size(), false).get(root)) root_ = viewOf(root);
    };
    if (nesting == Nesting::listElement) {
        LeasedParser<simdjson::dom::parser, kListElementDepth> leased(span.size());
        parse(leased, kListElementDepth);
    } else {
        LeasedParser<simdjson::dom::parser> leased(span.size());
        parse(leased, kMaxJsonDepth);
    }
}

JsonDocument::~JsonDocument() {
    if (busy_) *busy_ = false;
}

}  // namespace palvero::detail
