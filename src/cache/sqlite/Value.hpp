// A value bound to a statement parameter.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace palvero::detail::sqlite {

/// NULL, a 64-bit integer, a double or a UTF-8 text.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

/// The values of one statement, bound in order from position 1.
using Values = std::vector<Value>;

}  // namespace palvero::detail::sqlite
