// How entity values become cache row values, shared by the repositories.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "palvero/Json.hpp"
#include "palvero/model/User.hpp"

namespace palvero::detail {

/// Compact JSON text of `value`; empty when unset or when it cannot be written (invalid UTF-8).
std::string compactJsonText(const std::optional<Json>& value);
/// "online", "offline" or "available"; "offline" while the status is unset.
std::string statusText(const User& user);
/// The text, or an empty one when unset.
inline std::string textOrEmpty(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}
/// "a, b, c" for the given column names.
std::string columnList(std::initializer_list<std::string_view> columns);
/// "?, ?, ?" with `count` placeholders.
std::string placeholders(std::size_t count);

}  // namespace palvero::detail
