// Value conversions of the cache rows.
#include "cache/RowValues.hpp"

namespace palvero::detail {

// Converts entity values to row texts and builds the matching column and placeholder lists for
// SQL.
std::string compactJsonText(const std::optional<Json>& value) {
    if (!value) return {};
    try {
        // The default dump throws on invalid UTF-8, unlike GroupsRepo::metadataText, which
        // replaces the bad bytes.
        return value->dump();
    } catch (const Json::exception&) {
        return {};
    }
}

std::string statusText(const User& user) {
    if (!user.isStatusSet()) return "offline";
    return std::string(toString(user.status()));
}

std::string columnList(std::initializer_list<std::string_view> columns) {
    std::string out;
    for (auto column : columns) {
        if (!out.empty()) out += ", ";
        out += column;
    }
    return out;
}

std::string placeholders(std::size_t count) {
    std::string out;
    // The separator comes before every mark but the first: 3 gives "?, ?, ?" and 0 an empty text.
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

}  // namespace palvero::detail
