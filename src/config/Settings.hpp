// The service's settings: reading a settings document and applying it to the stored login state, the
// facade's values and the REST hosts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/SettingsRecords.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"

namespace palvero::detail {

/// The settings of one applied document. Every value is absent unless the document held it.
class Settings {
  public:
    Settings() = default;

    const std::optional<std::string>& chatHost() const noexcept { return chatHost_; }
    const std::optional<std::string>& chatPort() const noexcept { return chatPort_; }
    /// The whole document as compact JSON text (what the cache keeps as its settings row).
    const std::optional<std::string>& rawData() const noexcept { return rawData_; }
    const std::optional<std::string>& webRTCHost() const noexcept { return webRTCHost_; }
    const std::optional<std::string>& callService() const noexcept { return callService_; }
    const std::optional<std::vector<Extension>>& extensions() const noexcept { return extensions_; }
    const std::optional<std::string>& mode() const noexcept { return mode_; }
    const std::optional<std::string>& chatHostOverride() const noexcept { return chatHostOverride_; }
    const std::optional<std::string>& chatHostAppSpecific() const noexcept { return chatHostAppSpecific_; }
    const std::optional<std::string>& jidHostOverride() const noexcept { return jidHostOverride_; }
    const std::optional<std::int64_t>& pollingInterval() const noexcept { return pollingInterval_; }

    /// Reads `json` and applies it. None gives (none, none). A document that cannot be read gives
    /// "ERROR_JSON_EXCEPTION" and applies nothing. Never throws.
    static Result<std::shared_ptr<Settings>> parse(const Json* json);
    static Result<std::shared_ptr<Settings>> parse(const std::optional<Json>& json);

  private:
    std::optional<std::string> chatHost_;
    std::optional<std::string> chatPort_;
    std::optional<std::string> rawData_;
    std::optional<std::string> webRTCHost_;
    std::optional<std::string> callService_;
    std::optional<std::vector<Extension>> extensions_;
    std::optional<std::string> mode_;
    std::optional<std::string> chatHostOverride_;
    std::optional<std::string> chatHostAppSpecific_;
    std::optional<std::string> jidHostOverride_;
    std::optional<std::int64_t> pollingInterval_;
};

/// Reads the reply of the auth-token request; a reply that cannot be read gives "ERROR_JSON_EXCEPTION".
Result<std::optional<AuthTokenCodable>> readAuthTokenReply(const Json& reply);

}  // namespace palvero::detail
