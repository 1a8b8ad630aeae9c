// The service's settings document and the login token reply, as strict records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvero::detail {

class RecordReader;

/// One installed extension of the app ("extensions" of the settings). Every key is optional.
struct Extension {
    static constexpr std::string_view kRecordName = "Extension";
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> tagLine;
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::optional<std::string> email;
    std::optional<std::string> webhookURL;
    std::optional<std::string> secret;  ///< a credential: never printed or cached
    std::optional<bool> isPrivate;
    std::optional<bool> isInvisible;
    std::optional<bool> enabled;
    std::optional<double> updatedAt;
    std::optional<std::string> appToken;  ///< a credential: never printed or cached

    static void read(RecordReader& r, Extension& out);
    friend bool operator==(const Extension&, const Extension&) = default;
};

/// The feature flags under "parameters": the record only checks that each known flag is a boolean;
/// the flags themselves are looked up in the raw object.
struct FeatureRestriction {
    static constexpr std::string_view kRecordName = "FeatureRestriction";
    static const std::array<std::string_view, 72> kKeys;

    std::array<std::optional<bool>, 72> flags{};

    /// The flag read under one of kKeys; none for a key the record does not name.
    std::optional<bool> flag(std::string_view key) const;
    static void read(RecordReader& r, FeatureRestriction& out);
};

/// The settings document. Every key is optional; a key of another kind fails the whole document.
struct DevelopmentSettingsCodable {
    static constexpr std::string_view kRecordName = "DevelopmentSettingsCodable";
    std::optional<std::string> contactList;
    std::optional<std::string> tarveskHost;
    std::optional<std::string> chatHost;
    std::optional<std::string> chatHTTPBindPort;
    std::optional<std::string> chatHTTPSBindPort;
    std::optional<std::string> apiHost;
    std::optional<std::string> groupService;
    std::optional<std::string> callService;
    std::optional<std::string> chatWsPort;
    std::optional<std::string> chatWssPort;
    std::optional<bool> chatUseSSL;
    std::optional<std::string> webrtcHost;
    std::optional<std::string> webrtcWsPort;
    std::optional<std::string> webrtcWssPort;
    std::optional<std::string> webrtcHTTPBindPort;
    std::optional<std::string> webrtcHTTPSBindPort;
    std::optional<bool> webrtcUseSSL;
    std::optional<std::vector<Extension>> extensions;
    std::optional<std::string> clientAPIHost;
    std::optional<std::string> mode;
    std::optional<std::string> chatHostOverride;
    std::optional<std::string> chatHostAppSpecific;
    std::optional<std::string> jidHostOverride;
    std::optional<std::string> rtcRegion;
    std::optional<std::int64_t> polling_interval;
    std::optional<bool> polling_enabled;
    std::optional<std::string> settingsHash;
    std::optional<bool> analyticsUseSSL;
    std::optional<std::string> analyticsHost;
    std::optional<std::string> analyticsVersion;
    std::optional<std::int64_t> settingsHashReceivedAt;
    std::optional<bool> analyticsPingDisabled;
    std::optional<bool> denyFallBackToPolling;
    std::optional<FeatureRestriction> parameters;
    std::optional<std::int64_t> appVersion;

    static void read(RecordReader& r, DevelopmentSettingsCodable& out);
};

/// The reply of the request that trades a user id and an API key for an auth token.
struct AuthTokenCodable {
    struct DataClass {
        static constexpr std::string_view kRecordName = "AuthTokenCodable.DataClass";
        std::optional<std::string> uid;
        std::optional<std::string> authToken;
        std::optional<std::int64_t> createdAt;
        std::optional<std::string> apiKey;
        static void read(RecordReader& r, DataClass& out);
    };
    static constexpr std::string_view kRecordName = "AuthTokenCodable";
    DataClass data;

    static void read(RecordReader& r, AuthTokenCodable& out);
};

}  // namespace palvero::detail
