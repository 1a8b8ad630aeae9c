// The trimming of the texts a list request sends.
#pragma once

#include <optional>
#include <string>

#include "model/Trimmed.hpp"

namespace palvero::detail {

/// `text` less leading and trailing white space and line breaks; an unset text stays unset.
inline std::optional<std::string> trimmedText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return trimmed(*text);
}

}  // namespace palvero::detail
