// Small pieces the endpoint operations share: the record of one request, the texts of query values,
// and the errors that stop a request before it is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"
#include "rest/ApiConnection.hpp"
#include "rest/EndPoint.hpp"

namespace palvero::detail::endpoints {

/// The record of one request.
EndPoint makeEndPoint(HostKind hostKind, std::string path, HTTPMethod method, HeaderMap headers,
                      std::optional<Json> body = std::nullopt, std::optional<Json> query = std::nullopt);

/// The default header map of a fresh ApiConnection, read now.
HeaderMap freshDefaultHeaders();

/// A floating-point value in its shortest decimal text that reads back as the same number, with
/// ".0" after a whole number (42 -> "42.0", 2.5 -> "2.5").
std::string shortestDecimal(double value);

/// Texts joined with "," and no blanks.
std::string joined(const std::vector<std::string>& texts);

/// Query-map writers: each adds nothing for a false flag, an absent or empty text or list.
void putFlag(Json& query, const char* key, bool on);
void putText(Json& query, const char* key, const std::optional<std::string>& text);
void putList(Json& query, const char* key, const std::optional<std::vector<std::string>>& list);
inline bool hasItems(const std::optional<std::vector<std::string>>& list) {
    return list && !list->empty();
}
inline bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

/// The login gate, for operations that check their own arguments after it and then run execute
/// without the gate: true (after calling `completion` at once) when no user id is stored.
bool loginGateRefuses(const RestCompletion& completion);

/// The reachability gate, for requests built outside execute: true (after calling `completion` at
/// once) when there is no network route.
bool reachabilityGateRefuses(const RestCompletion& completion);

/// Calls `completion` with `error` at once, on the caller's thread: for a request that cannot be made
/// from its arguments and is never sent.
void refuse(const RestCompletion& completion, PalveroException error);

}  // namespace palvero::detail::endpoints
