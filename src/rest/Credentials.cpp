// The credential names of the dumps.
#include "rest/Credentials.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace palvero::detail {
namespace {

// Decides by name which JSON members and header fields hold credentials, and finds or masks those
// members in a parsed text. Both tree walks ask isCredentialMember, so a name added here reaches
// them both; header fields have their own list, kept in lower case because equalsLower folds only
// the incoming text.
constexpr std::array<std::string_view, 7> kMembers{"authToken", "jwt",    "secret",  "token",
                                                   "password",  "apiKey", "appToken"};
constexpr std::array<std::string_view, 4> kHeaders{"authtoken", "apikey", "apptoken", "authorization"};

// Folds only ASCII letters, whatever the locale. The size test comes first because std::equal
// takes its length from `text` alone and would run past a shorter `lower`.
bool equalsLower(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return ((a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

bool isCredentialMember(std::string_view name) noexcept {
    return std::find(kMembers.begin(), kMembers.end(), name) != kMembers.end();
}

bool isCredentialHeader(std::string_view name) noexcept {
    return std::any_of(kHeaders.begin(), kHeaders.end(),
                       [&](std::string_view h) { return equalsLower(name, h); });
}

// The texts come from parseJsonText, which bounds their depth, so the recursion is bounded too.
bool containsCredentialMember(const Json& value) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // The name decides before the value is looked at, so even a null "token" counts.
            if (isCredentialMember(key) || containsCredentialMember(member)) return true;
        }
    } else if (value.is_array()) {
        return std::any_of(value.begin(), value.end(),
                           [](const Json& v) { return containsCredentialMember(v); });
    }
    return false;
}

bool hideCredentialMembers(Json& value) {
    bool hidden = false;
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (isCredentialMember(key)) {
                // The whole value goes, even an object or array, so there is nothing left to
                // descend into.
                member = "<hidden>";
                hidden = true;
            } else {
                // The call stands left of `||` so that it still runs once `hidden` is true;
                // swapped, the members after the first hit would stay unmasked.
                hidden = hideCredentialMembers(member) || hidden;
            }
        }
    } else if (value.is_array()) {
        for (auto& v : value) hidden = hideCredentialMembers(v) || hidden;
    }
    return hidden;
}

}  // namespace palvero::detail
