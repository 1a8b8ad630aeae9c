// The trimming of ids and search texts that the facade and the list requests both apply.
#pragma once

#include <string>
#include <string_view>

namespace palvero::detail {

/// `text` less leading and trailing white space and line breaks.
std::string trimmed(std::string_view text);

}  // namespace palvero::detail
