// The library's own text parsers for service texts, and the internal message-list cursor side.
#pragma once

#include <optional>
#include <string_view>

#include "palvero/Enumerations.hpp"

namespace palvero::detail {

/// The side of the message-list cursor to fetch; sent as the "affix" query value.
enum class affix : std::int64_t { prepend, append };

std::optional<affix> affixFromRaw(std::int64_t raw) noexcept;
std::string_view toString(affix);

// Exact comparison, letter case included, nothing trimmed; no value when no text matches.
std::optional<PalveroTypes::MessageCategory> messageCategoryFromString(std::string_view text) noexcept;
std::optional<PalveroTypes::MessageType> messageTypeFromString(std::string_view text) noexcept;
std::optional<PalveroTypes::actionType> actionTypeFromString(std::string_view text) noexcept;
std::optional<PalveroTypes::callStatus> callStatusFromString(std::string_view text) noexcept;

}  // namespace palvero::detail
