// The two sides of JsonView: nlohmann's nodes and simdjson's elements.
#include "model/JsonView.hpp"

#include <new>

#include <nlohmann/json.hpp>

#include "model/SimdjsonElement.hpp"

namespace palvero::detail {
namespace {

// Gives one read-only view over two JSON representations: a nlohmann node, when tree_ is set, or a
// simdjson element otherwise. The kind is worked out once, when the view is made, and the
// accessors test it before converting, so a wrong kind yields an empty, zero or default result
// instead of an exception. Views own nothing, so the tree or the parser behind them must outlive
// them and any text taken from them. JsonMembers sits on top for repeated lookups in one object,
// and toJson() copies a value out when it has to last longer.
JsonView::Kind kindOf(const Json& v) noexcept {
    using K = JsonView::Kind;
    switch (v.type()) {
        case Json::value_t::null:
            return K::null;
        case Json::value_t::object:
            return K::object;
        case Json::value_t::array:
            return K::array;
        case Json::value_t::string:
            return K::string;
        case Json::value_t::boolean:
            return K::boolean;
        case Json::value_t::number_integer:
            return K::integer;
        case Json::value_t::number_unsigned:
            return K::unsignedInteger;
        case Json::value_t::number_float:
            return K::floating;
        // Only a nlohmann node can be binary or discarded, so Kind::other implies that the view
        // has a tree; jsonKindName() depends on this.
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return K::other;
}

// nlohmann keeps every integer that is not negative as unsigned; so does the view of an element, so
// that a value reads, compares and prints the same whichever parser built it.
JsonView::Kind kindOf(simdjson::dom::element e) noexcept {
    using K = JsonView::Kind;
    using simdjson::dom::element_type;
    switch (e.type()) {
        case element_type::OBJECT:
            return K::object;
        case element_type::ARRAY:
            return K::array;
        case element_type::STRING:
            return K::string;
        case element_type::INT64:
            return std::int64_t(e) >= 0 ? K::unsignedInteger : K::integer;
        case element_type::UINT64:
            return K::unsignedInteger;
        case element_type::DOUBLE:
            return K::floating;
        case element_type::BOOL:
            return K::boolean;
        case element_type::NULL_VALUE:
            return K::null;
    }
    return K::absent;
}

// Builds an owned copy by recursion, one call per nesting level, so the depth limit set on the
// parser also bounds the stack used here.
Json toJson(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::OBJECT: {
            Json object(Json::value_t::object);
            // This refers to the map inside `object`, so the members are inserted straight into
            // the value that is returned.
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
            // Must agree with kindOf(): 7 becomes an unsigned node and -7 a signed one, so the
            // copy reports the same kind as the view it came from.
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

}  // namespace

// Keeps the address of `value` and its kind at this moment; the node must stay alive and keep its
// type while the view is in use.
JsonView::JsonView(const Json& value) noexcept : tree_(&value), kind_(kindOf(value)) {}

// Leaves tree_ null, which is how the other methods know to read element_.
JsonView JsonView::ofElement(Element element) noexcept {
    JsonView view;
    view.element_ = element;
    view.kind_ = kindOf(elementOf(element));
    return view;
}

// Gives an empty view for any other kind, so check the kind where an empty string has to be told
// from a non-string.
std::string_view JsonView::string() const noexcept {
    if (kind_ != Kind::string) return {};
    // get_ref is needed here: get<std::string>() would return a temporary, and the view of it
    // would dangle.
    if (tree_) return tree_->get_ref<const std::string&>();
    return std::string_view(elementOf(element_));
}

bool JsonView::boolean() const noexcept {
    if (kind_ != Kind::boolean) return false;
    if (tree_) return tree_->get<bool>();
    return bool(elementOf(element_));
}

std::int64_t JsonView::int64() const noexcept {
    // The isNumber() test keeps nlohmann's get from throwing on a non-number, which would end the
    // program in a noexcept function.
    if (tree_) return isNumber() ? tree_->get<std::int64_t>() : 0;
    const auto e = elementOf(element_);
    switch (kind_) {
        case Kind::integer:
            return std::int64_t(e);
        case Kind::unsignedInteger:
            // Values above the signed range wrap: 18446744073709551615 comes out as -1. A caller
            // that cares must look for Kind::unsignedInteger first.
            return static_cast<std::int64_t>(uint64());
        case Kind::floating:
            return static_cast<std::int64_t>(double(e));
        default:
            return 0;
    }
}

std::uint64_t JsonView::uint64() const noexcept {
    if (tree_) return isNumber() ? tree_->get<std::uint64_t>() : 0;
    const auto e = elementOf(element_);
    switch (kind_) {
        case Kind::integer:
            return static_cast<std::uint64_t>(std::int64_t(e));
        case Kind::unsignedInteger:
            // This kind covers two simdjson types, because kindOf() puts non-negative INT64 values
            // under it: 7 is stored as INT64, 9223372036854775808 as UINT64. The stored type
            // therefore picks the conversion.
            return e.type() == simdjson::dom::element_type::INT64 ? static_cast<std::uint64_t>(std::int64_t(e))
                                                                  : std::uint64_t(e);
        case Kind::floating:
            return static_cast<std::uint64_t>(double(e));
        default:
            return 0;
    }
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double JsonView::number() const noexcept {
    if (tree_) return isNumber() ? tree_->get<double>() : 0;
    switch (kind_) {
        case Kind::integer:
            return static_cast<double>(int64());
        case Kind::unsignedInteger:
            return static_cast<double>(uint64());
        case Kind::floating:
            return double(elementOf(element_));
        default:
            return 0;
    }
}

// A missing key and a non-object both give a default view, so lookups can be chained without a
// test at each step. A key holding JSON null gives a view of kind null instead.
JsonView JsonView::member(std::string_view key) const noexcept {
    if (kind_ != Kind::object) return {};
    if (tree_) {
        auto it = tree_->find(key);
        return it == tree_->end() ? JsonView() : JsonView(*it);
    }
    JsonView found;
    for (auto [name, value] : simdjson::dom::object(elementOf(element_))) {
        if (name == key) found = viewOf(value);  // the last one, as the parsed tree keeps it
    }
    return found;
}

// Lists an element object's members once, so that find() need not walk the object for each key.
// Tree objects are left unlisted, since nlohmann's own lookup serves them.
JsonMembers::JsonMembers(JsonView object) noexcept : object_(object) {
    if (!object.isObject() || object.tree()) return;
    for (auto [name, value] : simdjson::dom::object(elementOf(object.element_))) {
        // Tested before the write, so the storage is not overrun. Exactly kListed members still
        // fit; one more leaves listed_ false, and find() then ignores the partial list and asks
        // the object itself.
        if (count_ == kListed) return;
        new (members() + count_++) Member{name, viewOf(value)};
    }
    listed_ = true;
}

JsonView JsonMembers::find(std::string_view key) const noexcept {
    if (!listed_) return object_.member(key);
    // From the end: where a key repeats, the last one counts.
    for (std::size_t i = count_; i-- > 0;) {
        const Member& m = members()[i];
        // Size and first character are compared first to reject most keys cheaply. The key.empty()
        // test guards the [0] accesses, as both keys are empty at that point.
        if (m.key.size() == key.size() && (key.empty() || m.key[0] == key[0]) && m.key == key) return m.value;
    }
    return {};
}

// Repeated keys show up only for an element: {"a":1,"a":2} counts 2 for "a", while a tree has kept
// one member and counts 1.
std::size_t JsonView::count(std::string_view key) const noexcept {
    if (kind_ != Kind::object) return 0;
    if (tree_) return tree_->count(key);
    std::size_t found = 0;
    for (auto [name, value] : simdjson::dom::object(elementOf(element_))) found += name == key;
    return found;
}

// Treats null or any other non-object value as if the key were missing.
JsonView JsonView::objectMember(std::string_view key) const noexcept {
    JsonView v = member(key);
    return v.isObject() ? v : JsonView();
}

std::size_t JsonView::size() const noexcept {
    // Scalars count as 0 here, whereas nlohmann's size() gives 1 for a string or number.
    if (kind_ != Kind::object && kind_ != Kind::array) return 0;
    if (tree_) return tree_->size();
    const auto e = elementOf(element_);
    if (kind_ == Kind::array) return simdjson::dom::array(e).size();
    // Counts repeated keys separately, so this can exceed the size of the tree built from the same
    // text.
    return simdjson::dom::object(e).size();
}

// Visits the elements in order, passing `context` through untouched. The callback returns nothing,
// so only an exception from it ends the walk early.
void JsonView::elements(void (*each)(void*, JsonView), void* context) const {
    if (kind_ != Kind::array) return;
    if (tree_) {
        for (const Json& element : *tree_) each(context, JsonView(element));
        return;
    }
    for (simdjson::dom::element element : simdjson::dom::array(elementOf(element_))) each(context, viewOf(element));
}

Json JsonView::toJson() const {
    if (tree_) return *tree_;
    // An absent view becomes a JSON null, so the copy no longer shows whether the value was there.
    if (kind_ == Kind::absent) return Json();
    // The qualified name is required, because inside this member function a plain toJson would
    // find the member itself.
    return palvero::detail::toJson(elementOf(element_));
}

// The phrases carry their own article to fit into error messages, as in "found a string". They are
// literals, so the returned view stays valid.
std::string_view jsonKindName(JsonView v) noexcept {
    switch (v.kind()) {
        case JsonView::Kind::null:
            return "null";
        case JsonView::Kind::object:
            return "an object";
        case JsonView::Kind::array:
            return "an array";
        case JsonView::Kind::string:
            return "a string";
        case JsonView::Kind::boolean:
            return "a boolean";
        case JsonView::Kind::integer:
        case JsonView::Kind::unsignedInteger:
        case JsonView::Kind::floating:
            return "a number";
        case JsonView::Kind::other:
            return v.tree()->is_binary() ? "binary data" : "a discarded value";
        case JsonView::Kind::absent:
            break;
    }
    return "an unknown value";
}

}  // namespace palvero::detail
