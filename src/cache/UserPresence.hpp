// The record that names the Presence table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "palvero/Enumerations.hpp"

namespace palvero::detail {

// Names the Presence table and its two columns for PresenceRepo and DBHelper, and holds a presence
// record whose last-active time and status have no column in that table.
struct UserPresence {
    static constexpr std::string_view TABLE_PRESENCE = "Presence";
    static constexpr std::string_view COLUMN_UID = "uid";
    static constexpr std::string_view COLUMN_JID = "jid";

    std::string _uid;
    std::string _jid;
    double _lastActiveAt = 0;
    // Starts out set to available, so it is empty only after being cleared explicitly.
    std::optional<PalveroTypes::UserStatus> _status = PalveroTypes::UserStatus::available;
};

}  // namespace palvero::detail
