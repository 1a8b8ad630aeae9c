// The debug-print gate and its printers: a debug line of any part of the library is printed only
// when the host app's Info value "Palverix" holds the library's debug code.
#pragma once

#include <charconv>
#include <concepts>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"

namespace palvero::detail {

/// True exactly when the host app's Info value "Palverix" is a text equal to the debug code.
/// Reads the host app afresh at every call.
bool isDebugLoggingEnabled();

/// Sends `text` to the debug sink (standard output unless a test replaced it). No gate check.
void writeDebugText(std::string_view text);

/// Replaces the debug sink; an empty function restores standard output.
void setDebugSink(std::function<void(std::string_view)> sink);

/// Appends the plain textual form of one item to `out`.
inline void appendDebugText(std::string& out, std::string_view s) {
    out.append(s);
}
inline void appendDebugText(std::string& out, const char* s) {
    out.append(s ? s : "");
}
inline void appendDebugText(std::string& out, const std::string& s) {
    out.append(s);
}
inline void appendDebugText(std::string& out, bool b) {
    out.append(b ? "true" : "false");
}
inline void appendDebugText(std::string& out, char c) {
    out.push_back(c);
}
inline void appendDebugText(std::string& out, const Json& j) {
    out.append(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}
template <class T>
requires(std::is_arithmetic_v<T> && !std::same_as<T, bool> &&
         !std::same_as<T, char>) void appendDebugText(std::string& out, T value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec == std::errc()) out.append(buffer, end);
}
template <class T>
requires requires(std::ostream& os, const T& v) {
    os << v;
} &&(!std::is_arithmetic_v<T> && !std::is_convertible_v<const T&, std::string_view> &&
     !std::same_as<T, Json>)void appendDebugText(std::string& out, const T& value) {
    std::ostringstream os;
    os << value;
    out.append(os.str());
}

/// Joins `items` with `separator`, ends them with `terminator` and prints the line when the gate is
/// on. The gate is asked once, before anything is formatted.
template <class... Items>
void debugLogLine(std::string_view separator, std::string_view terminator, const Items&... items) {
    static_assert(sizeof...(Items) > 0, "debugLog needs at least one item");
    if (!isDebugLoggingEnabled()) return;
    std::string line;
    std::size_t index = 0;
    ((appendDebugText(line, items), line.append(++index < sizeof...(Items) ? separator : terminator)), ...);
    writeDebugText(line);
}

/// Prints the items on one line, separated by " " and ended by "\n", when the gate is on.
template <class... Items>
void debugLog(const Items&... items) {
    debugLogLine(" ", "\n", items...);
}

/// Dumps a reply body through the gate: the parsed value and the raw text, each between banners.
void debugLogResponse(std::string_view bytes);

}  // namespace palvero::detail
