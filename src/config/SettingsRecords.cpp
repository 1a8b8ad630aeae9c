// Reading the settings records.
#include "config/SettingsRecords.hpp"

#include "model/RecordReader.hpp"

namespace palvero::detail {

// The flags in the order the service lists them.
const std::array<std::string_view, 72> FeatureRestriction::kKeys = {
    "core.call.enabled",
    "core.chat.enabled",
    "features.ue.enabled",
    "features.ux.enabled",
    "integrations.enabled",
    "features.bots.enabled",
    "features.data.enabled",
    "core.chat.groups.enabled",
    "features.ue.polls.enabled",
    "features.webhooks.enabled",
    "features.ue.emojis.enabled",
    "core.call.recording.enabled",
    "features.moderation.enabled",
    "integrations.ui-kit.enabled",
    "core.call.transcript.enabled",
    "core.chat.one-on-one.enabled",
    "core.chat.users.list.enabled",
    "features.ue.mentions.enabled",
    "features.ue.stickers.enabled",
    "core.chat.voice-notes.enabled",
    "features.ue.reactions.enabled",
    "core.call.groups.audio.enabled",
    "core.call.groups.video.enabled",
    "core.chat.users.search.enabled",
    "features.collaboration.enabled",
    "features.notifications.enabled",
    "core.chat.groups.public.enabled",
    "core.chat.groups.search.enabled",
    "integrations.client-sdk.enabled",
    "core.call.live-streaming.enabled",
    "core.chat.groups.private.enabled",
    "core.chat.messages.media.enabled",
    "core.chat.users.presence.enabled",
    "features.ux.link-preview.enabled",
    "integrations.chat-widget.enabled",
    "core.chat.groups.password.enabled",
    "core.chat.messages.custom.enabled",
    "core.chat.messages.search.enabled",
    "features.ue.email-replies.enabled",
    "features.ue.smart-replies.enabled",
    "core.call.one-on-one.audio.enabled",
    "core.call.one-on-one.video.enabled",
    "core.chat.messages.history.enabled",
    "core.chat.messages.replies.enabled",
    "core.chat.typing-indicator.enabled",
    "features.ue.live-reactions.enabled",
    "features.ux.messages.saved.enabled",
    "core.chat.messages.receipts.enabled",
    "features.ux.messages.pinned.enabled",
    "features.moderation.groups.ban.enabled",
    "features.moderation.xss-filter.enabled",
    "features.ux.rich-media-preview.enabled",
    "core.chat.messages.unread-count.enabled",
    "features.collaboration.document.enabled",
    "features.moderation.groups.kick.enabled",
    "features.moderation.users.block.enabled",
    "features.ue.message-translation.enabled",
    "features.ux.voice-transcription.enabled",
    "features.moderation.data-masking.enabled",
    "features.ux.thumbnail-generation.enabled",
    "features.collaboration.whiteboard.enabled",
    "features.data.cross-platform-sync.enabled",
    "features.data.multi-device-support.enabled",
    "features.moderation.malware-scanner.enabled",
    "features.moderation.image-moderation.enabled",
    "features.moderation.profanity-filter.enabled",
    "features.moderation.groups.moderators.enabled",
    "features.moderation.sentiment-analysis.enabled",
    "features.notifications.sms-notification.enabled",
    "features.notifications.push-notification.enabled",
    "features.notifications.email-notification.enabled",
    "features.moderation.inflight-message-moderation.enabled",
};

// Reads one entry of the settings document's extension list. DevelopmentSettingsCodable::read
// fills its list with these records, and Settings::parse then copies the whole list into both the
// Settings object and the facade's values, so a field added here reaches both.
void Extension::read(RecordReader& r, Extension& out) {
    // The quoted keys are the document's own spelling and must match it exactly; the member names
    // beside them are free to differ. updatedAt goes through number into a double, unlike the
    // times in the other records, which use integer and a 64-bit whole number.
    r.text("id", out.id)
        .text("name", out.name)
        .text("tagLine", out.tagLine)
        .text("description", out.description)
        .text("author", out.author)
        .text("email", out.email)
        .text("webhookURL", out.webhookURL)
        .text("secret", out.secret)
        .boolean("isPrivate", out.isPrivate)
        .boolean("isInvisible", out.isInvisible)
        .boolean("enabled", out.enabled)
        .number("updatedAt", out.updatedAt)
        .text("appToken", out.appToken);
}

// Finds the flag by position: the index of the key in kKeys is also its index in flags. For
// example, "core.chat.enabled" is the second key, so the answer is flags[1].
std::optional<bool> FeatureRestriction::flag(std::string_view key) const {
    // A match returns even when the flag itself is none, so a known key that got no value ends the
    // search here.
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i] == key) return flags[i];
    // An unknown key gives the same none as a known key without a value; a caller cannot tell the
    // two apart and must not take none for false.
    return std::nullopt;
}

// Fills flags in the order of kKeys, which is what lets flag() look a value up by position.
void FeatureRestriction::read(RecordReader& r, FeatureRestriction& out) {
    // The bound comes from kKeys but also indexes flags. Both hold 72 entries and must be resized
    // together, or a longer key list would write past the end of flags.
    for (std::size_t i = 0; i < kKeys.size(); ++i) r.boolean(kKeys[i], out.flags[i]);
}

// Settings::parse runs this before it touches any stored or shared value, so a document refused
// here leaves the earlier settings in force. No defaults are filled in at this stage: without
// "POLLING_INTERVAL" the field stays none, and it is Settings::parse that stores 5000 while its
// Settings object keeps none.
void DevelopmentSettingsCodable::read(RecordReader& r, DevelopmentSettingsCodable& out) {
    // Ports are read as text, so a port sent as the number 443 instead of "443" is of the wrong
    // kind. "TARVESK_HOST" and "CLIENT_API_HOST" are kept apart here because Settings::parse
    // prefers the first and falls back to the second.
    r.text("contactList", out.contactList)
        .text("TARVESK_HOST", out.tarveskHost)
        .text("CHAT_HOST", out.chatHost)
        .text("CHAT_HTTP_BIND_PORT", out.chatHTTPBindPort)
        .text("CHAT_HTTPS_BIND_PORT", out.chatHTTPSBindPort)
        .text("API_HOST", out.apiHost)
        .text("GROUP_SERVICE", out.groupService)
        .text("CALL_SERVICE", out.callService)
        .text("CHAT_WS_PORT", out.chatWsPort)
        .text("CHAT_WSS_PORT", out.chatWssPort)
        .boolean("CHAT_USE_SSL", out.chatUseSSL)
        .text("WEBRTC_HOST", out.webrtcHost)
        .text("WEBRTC_WS_PORT", out.webrtcWsPort)
        .text("WEBRTC_WSS_PORT", out.webrtcWssPort)
        .text("WEBRTC_HTTP_BIND_PORT", out.webrtcHTTPBindPort)
        .text("WEBRTC_HTTPS_BIND_PORT", out.webrtcHTTPSBindPort)
        .boolean("WEBRTC_USE_SSL", out.webrtcUseSSL)
        .records("extensions", out.extensions)
        .text("CLIENT_API_HOST", out.clientAPIHost)
        .text("MODE", out.mode)
        .text("CHAT_HOST_OVERRIDE", out.chatHostOverride)
        .text("CHAT_HOST_APP_SPECIFIC", out.chatHostAppSpecific)
        .text("JID_HOST_OVERRIDE", out.jidHostOverride)
        .text("RTC_REGION", out.rtcRegion)
        .integer("POLLING_INTERVAL", out.polling_interval)
        .boolean("POLLING_ENABLED", out.polling_enabled)
        .text("settingsHash", out.settingsHash)
        .boolean("ANALYTICS_USE_SSL", out.analyticsUseSSL)
        .text("ANALYTICS_HOST", out.analyticsHost)
        .text("ANALYTICS_VERSION", out.analyticsVersion)
        .integer("settingsHashReceivedAt", out.settingsHashReceivedAt)
        .boolean("ANALYTICS_PING_DISABLED", out.analyticsPingDisabled)
        .boolean("DENY_FALLBACK_TO_POLLING", out.denyFallBackToPolling)
        .record("parameters", out.parameters)
        .integer("APP_VERSION", out.appVersion);
}

// Reads the inner object of the token reply. All its fields are optional, so a successful read
// does not prove that a token came: the caller has to check authToken before using it.
void AuthTokenCodable::DataClass::read(RecordReader& r, DataClass& out) {
    r.text("uid", out.uid)
        .text("authToken", out.authToken)
        .integer("createdAt", out.createdAt)
        .text("apiKey", out.apiKey);
}

void AuthTokenCodable::read(RecordReader& r, AuthTokenCodable& out) {
    // data is a plain member, not an optional like the settings' parameters, so callers reach its
    // fields without testing for the object first.
    r.record("data", out.data);
}

}  // namespace palvero::detail
