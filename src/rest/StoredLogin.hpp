// The few stored values the REST client reads: one snapshot of the stored login state per use.
#pragma once

#include <optional>
#include <string>

namespace palvero::detail {

struct StoredLogin {
    std::optional<std::string> uid;
    std::optional<std::string> appId;
    std::optional<std::string> authToken;
    std::optional<std::string> chatHost;

    /// Reads the stored login state (SDKUserDefaults) as it is now.
    static StoredLogin read();
    /// Only the stored user id (the login gate reads nothing else).
    static std::optional<std::string> storedUid();
};

/// The current resource id ("" when none is held).
std::string currentResourceId();
/// The current resource id, or a new one (made and stored) when none is held.
std::string resourceIdOrNew();

}  // namespace palvero::detail
