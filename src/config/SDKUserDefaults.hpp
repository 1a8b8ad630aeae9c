// The library's stored login state: the names of all stored keys and their typed, tolerant readers.
// The secrets live in the secure store, everything else in the "PalverixUserDefaults" suite.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"

namespace palvero::platform {
class KeyValueStore;
class SecureStore;
}  // namespace palvero::platform

namespace palvero::detail {

/// Make a fresh one at every use and drop it; it holds nothing but the handles. A reader never
/// fails: it answers none when the key is missing or holds another kind of value.
class SDKUserDefaults {
  public:
    static constexpr std::string_view kSuiteName = "PalverixUserDefaults";

    static constexpr std::string_view KEY_APPID = "Palvero_APPID";
    static constexpr std::string_view KEY_TOKEN = "Palvero_AUTH_TOKEN";
    static constexpr std::string_view KEY_UID = "Palvero_UID";
    static constexpr std::string_view palvero_xmpp_userName = "palvero_xmpp_userName";
    static constexpr std::string_view palvero_xmpp_password = "palvero_xmpp_password";
    static constexpr std::string_view palvero_xmppHost = "palvero_xmppHost";
    static constexpr std::string_view palvero_xmppPort = "palvero_xmppPort";
    static constexpr std::string_view isRegisteredForXmpp = "isRegisteredForXmpp";
    static constexpr std::string_view KEY_LATEST_MESSAGE_ID = "latestMessageId";
    static constexpr std::string_view webrtc_host = "WEBRTC_HOST";
    static constexpr std::string_view chat_host = "CHAT_HOST";
    static constexpr std::string_view chat_host_app_specific = "CHAT_HOST_APP_SPECIFIC";
    static constexpr std::string_view chat_host_override = "CHAT_HOST_OVERRIDE";
    static constexpr std::string_view chat_wss_port = "CHAT_WSS_PORT";
    static constexpr std::string_view KEY_JID = "Palvero_JID";
    static constexpr std::string_view KEY_MODE = "Palvero_Mode";
    static constexpr std::string_view KEY_RTC_REGION = "RTC_REGION";
    static constexpr std::string_view KEY_POLLING_TIME = "Palvero_POLLING_TIME";
    static constexpr std::string_view KEY_JWT = "Palvero_JWT";
    static constexpr std::string_view ping_host = "PING_HOST";
    static constexpr std::string_view settings_object = "settings_Object";
    static constexpr std::string_view user_object = "user_Object";
    static constexpr std::string_view chatJIDHost = "user_ChatJIDHost";
    static constexpr std::string_view analytics_host = "ANALYTICS_HOST";
    static constexpr std::string_view analytics_version = "ANALYTICS_VERSION";
    static constexpr std::string_view analytics_ping_disabled = "ANALYTICS_PING_DISABLED";
    static constexpr std::string_view analytics_use_ssl = "ANALYTICS_USE_SSL";
    static constexpr std::string_view app_version = "APP_VERSION";
    /// Set while the secrets of an ended session may still be in the secure store: a logout whose
    /// removals did not all finish. The next start takes them up again.
    static constexpr std::string_view secrets_to_remove = "Palvero_SECRETS_TO_REMOVE";

    /// Opens the suite and takes the secure store the library uses.
    SDKUserDefaults();
    /// Works on the given suite (null: a suite that could not be opened) and secure store (tests).
    SDKUserDefaults(std::shared_ptr<platform::KeyValueStore> defaults,
                    std::shared_ptr<platform::SecureStore> secure);
    ~SDKUserDefaults();

    /// The suite, or null when it could not be opened. For the users that read it directly.
    const std::shared_ptr<platform::KeyValueStore>& defaults() const noexcept { return defaults_; }
    bool isAvailable() const noexcept { return defaults_ != nullptr; }

    /// True for the five keys whose values live in the secure store.
    static bool isSecureKey(std::string_view key) noexcept;

    // Generic readers.
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<std::int64_t> getInt(std::string_view key) const;
    /// A dictionary (JSON object) with text keys.
    std::optional<Json> getObject(std::string_view key) const;

    // Named readers.
    std::optional<std::string> getAppID() const { return getString(KEY_APPID); }
    std::optional<std::string> getAuthToken() const { return getString(KEY_TOKEN); }
    /// The auth token like getAuthToken; `unanswered` tells a secure store that could not answer (the
    /// token may be there) from one that holds none.
    std::optional<std::string> getAuthToken(bool& unanswered) const;
    std::optional<std::string> getUID() const { return getString(KEY_UID); }
    std::optional<std::string> getJWT() const { return getString(KEY_JWT); }
    std::optional<std::string> getMode() const { return getString(KEY_MODE); }
    std::optional<std::string> getChatHostOverride() const { return getString(chat_host_override); }
    std::optional<std::string> getChatHostAppSpecific() const { return getString(chat_host_app_specific); }
    std::optional<std::string> getChatHost() const { return getString(chat_host); }
    std::optional<std::string> getChatWssPort() const { return getString(chat_wss_port); }
    std::optional<std::string> getRTCRegion() const { return getString(KEY_RTC_REGION); }
    std::optional<std::string> getAnalyticsHost() const { return getString(analytics_host); }
    std::optional<std::string> getAnalyticsVersion() const { return getString(analytics_version); }
    std::optional<bool> getAnalyticsPingDisabled() const { return getBool(analytics_ping_disabled); }
    std::optional<bool> getAnalyticsUseSSL() const { return getBool(analytics_use_ssl); }
    std::optional<std::string> getWebRTCHost() const { return getString(webrtc_host); }
    std::optional<std::int64_t> getAppVersion() const { return getInt(app_version); }
    std::optional<Json> getUserObject() const { return getObject(user_object); }
    std::optional<Json> getSettingsObject() const { return getObject(settings_object); }
    std::optional<std::string> getPingHost() const { return getString(ping_host); }
    std::optional<std::int64_t> getLatestMessageId() const { return getInt(KEY_LATEST_MESSAGE_ID); }
    std::optional<std::int64_t> getPollingTime() const { return getInt(KEY_POLLING_TIME); }

    /// Sets `key` to `value`; none removes the key. A secure key takes a text (the three tokens) or a
    /// dictionary (the two documents) and goes to the secure store, dropping any copy in the suite.
    /// False when nothing was changed (no suite, a kind the key cannot hold, a store that failed).
    bool set(std::string_view key, std::optional<Json> value);
    bool setString(std::string_view key, std::optional<std::string> value);
    bool setBool(std::string_view key, std::optional<bool> value);
    bool setInt(std::string_view key, std::optional<std::int64_t> value);
    bool setObject(std::string_view key, std::optional<Json> value);
    bool remove(std::string_view key) { return set(key, std::nullopt); }
    /// Stores a text like `setString` and hands the outcome to `done`: for a secure key once the
    /// secure store has written it (on the event loop when it writes on a worker), else at once.
    void setStringThen(std::string_view key, std::string value, const std::function<void(bool)>& done);
    /// Stores the latest message id, which changes with every message: readers see it at once and the
    /// suite keeps it off the caller's thread. False when there is no suite.
    bool setLatestMessageId(std::int64_t id);
    /// Has the suite write the latest message id now when its write has waited its span already
    /// (see KeyValueStore::writeHeldBackIfDue).
    void writeLatestMessageIdIfDue();

    /// Ends the stored session: the suite's session keys go at once (the user id first of all, with
    /// a note that the secrets are to go), and the secure items are removed on the secure store's
    /// worker without waiting for it; the note goes once they are all removed. The secure items go
    /// even when the suite cannot be opened. False when the suite's keys could not be removed.
    bool clearOnLogout();

    /// Hands `done` whether every secret of the session (the auth token, the realtime token and both
    /// documents) that was written or removed before this call is kept: on the event loop once the
    /// secure store's worker has run those writes.
    void afterSessionSecretsKept(const std::function<void(bool)>& done);
    /// Stores the user id that marks a session, once its secrets are kept: they replaced whatever an
    /// earlier logout left to remove. False when it cannot be kept.
    bool setSessionUser(const std::string& uid);
    /// At start-up: finishes a logout that left secrets to remove (and ends the session if its user id
    /// is still there), ends a session whose user id has no auth token (a process stopped in an older
    /// login), and removes the secrets that a login stopped before its user id left behind (unless a
    /// move of legacy keys, whose user id comes last, is still under way: `legacyMovePending`), each
    /// with a debug line. Only what the secure store answers counts: a store that cannot tell whether
    /// an item is there changes nothing.
    void settleStoredSession(bool legacyMovePending);

    /// Moves the legacy login keys that an older install left in `standard` (the host app's standard
    /// defaults) into this store, when `standard` holds "Palvero_UID" and this store does not. A key
    /// is removed from `standard` only once it is kept here.
    void moveLegacyKeys(platform::KeyValueStore& standard);

  private:
    std::optional<Json> read(std::string_view key) const;
    // Queues the removal of the session's secure items; the note of secrets to remove goes once all
    // are removed.
    void removeSessionSecrets();
    // True when neither the secure store nor the suite (an older install) holds `key`.
    bool isKnownAbsent(std::string_view key) const;
    // True when the secure store holds one of the session's secrets.
    bool holdsSessionSecret() const;

    std::shared_ptr<platform::KeyValueStore> defaults_;
    std::shared_ptr<platform::SecureStore> secure_;
};

}  // namespace palvero::detail
