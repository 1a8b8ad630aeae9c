// A read-only view of one JSON value: a node of a nlohmann tree, or an element of a document simdjson
// parsed. The record reader and the message readers read through it, so the values of a reply text are
// read where simdjson left them, and a value a host handed in is read the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "palvero/Json.hpp"

namespace palvero::detail {

class JsonView {
  public:
    // `other`: a binary or discarded node, which only a tree built in memory holds.
    enum class Kind : std::uint8_t {
        absent,
        null,
        object,
        array,
        string,
        boolean,
        integer,
        unsignedInteger,
        floating,
        other
    };

    /// No value (a key that is not there).
    JsonView() noexcept = default;
    /// A node of a tree, which outlives the view.
    explicit JsonView(const Json& value) noexcept;

    Kind kind() const noexcept { return kind_; }
    bool present() const noexcept { return kind_ != Kind::absent; }
    bool isNull() const noexcept { return kind_ == Kind::null; }
    bool isObject() const noexcept { return kind_ == Kind::object; }
    bool isArray() const noexcept { return kind_ == Kind::array; }
    bool isString() const noexcept { return kind_ == Kind::string; }
    bool isBoolean() const noexcept { return kind_ == Kind::boolean; }
    bool isNumber() const noexcept {
        return kind_ == Kind::integer || kind_ == Kind::unsignedInteger || kind_ == Kind::floating;
    }

    /// The text of a string (empty for any other kind).
    std::string_view string() const noexcept;
    /// The value of a boolean (false for any other kind).
    bool boolean() const noexcept;
    /// A signed integer; an unsigned one; any number as a double (as nlohmann converts it).
    std::int64_t int64() const noexcept;
    std::uint64_t uint64() const noexcept;
    double number() const noexcept;

    /// The member `key` of an object (the last one where the key repeats, as a parsed tree keeps it);
    /// absent when there is none or this is no object.
    JsonView member(std::string_view key) const noexcept;
    /// How many members of an object are named `key` (a text may repeat a key).
    std::size_t count(std::string_view key) const noexcept;
    /// The member `key` when it is an object; absent otherwise.
    JsonView objectMember(std::string_view key) const noexcept;
    /// How many elements an array has, members an object has (0 for any other kind).
    std::size_t size() const noexcept;
    /// Whether an object has no members.
    bool empty() const noexcept { return size() == 0; }

    /// Calls `each(JsonView element)` for each element of an array, in order.
    template <class F>
    void forEachElement(F&& each) const {
        elements(
            [](void* context, JsonView element) { (*static_cast<std::remove_reference_t<F>*>(context))(element); },
            &each);
    }

    /// The value as a nlohmann value: for a node of a tree a copy, for a simdjson element the value
    /// nlohmann's parser builds from the same text.
    Json toJson() const;

    /// The node when this views a tree (null for a simdjson element or an absent value).
    const Json* tree() const noexcept { return tree_; }

    /// A view of a simdjson element (`dom::element`, passed as its 16 bytes by JsonDocument).
    struct Element {
        const void* document;
        std::size_t index;
    };
    static JsonView ofElement(Element element) noexcept;

  private:
    friend class JsonMembers;
    void elements(void (*each)(void*, JsonView), void* context) const;

    const Json* tree_ = nullptr;
    Element element_{nullptr, 0};
    Kind kind_ = Kind::absent;
};

/// The members of an object listed once, for a reader that looks up many keys of it: a look-up is then
/// a scan of the list rather than of the document. A tree, or an object of more members than it lists,
/// is looked up directly.
class JsonMembers {
  public:
    explicit JsonMembers(JsonView object) noexcept;
    /// As JsonView::member.
    JsonView find(std::string_view key) const noexcept;

  private:
    struct Member {
        std::string_view key;
        JsonView value;
    };
    static constexpr std::size_t kListed = 32;
    JsonView object_;
    std::size_t count_ = 0;
    bool listed_ = false;
    // Left uninitialised: only the first count_ are written, and read.
    alignas(Member) unsigned char storage_[kListed * sizeof(Member)];
    Member* members() noexcept { return reinterpret_cast<Member*>(storage_); }
    const Member* members() const noexcept { return reinterpret_cast<const Member*>(storage_); }
};

/// The kind of a JSON value in words, for failure descriptions.
std::string_view jsonKindName(JsonView v) noexcept;

}  // namespace palvero::detail
