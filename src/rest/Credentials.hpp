// Which members and header fields carry credentials, so that no debug dump prints them.
#pragma once

#include <string_view>

#include "palvero/Json.hpp"

namespace palvero::detail {

/// Members whose values a dump leaves out: "authToken", "jwt", "secret", "token", "password",
/// "apiKey" and "appToken".
bool isCredentialMember(std::string_view name) noexcept;
/// Header fields a dump leaves out: "authToken", "apiKey", "appToken" and "authorization", in any case.
bool isCredentialHeader(std::string_view name) noexcept;
/// True when `value` holds a credential member at any depth.
bool containsCredentialMember(const Json& value);
/// Replaces the value of every credential member, at any depth, by "<hidden>". True when any was.
bool hideCredentialMembers(Json& value);

}  // namespace palvero::detail
