// The feature flags of the service's settings, one case per flag. Palvero::FeatureType names it.
#pragma once

#include <cstdint>
#include <string_view>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"

namespace palvero {

/// One feature flag of the service's settings, in the order the settings list them (raw 0 to 71).
/// Each case is named after its key with "." and "-" written as "_"; featureKey() gives the key
/// itself, the text that Palvero::isFeatureEnabled is asked with.
enum class PalveroFeatureType : std::int64_t {
    core_call_enabled,  ///< "core.call.enabled"
    core_chat_enabled,  ///< "core.chat.enabled"
    features_ue_enabled,  ///< "features.ue.enabled"
    features_ux_enabled,  ///< "features.ux.enabled"
    integrations_enabled,  ///< "integrations.enabled"
    features_bots_enabled,  ///< "features.bots.enabled"
    features_data_enabled,  ///< "features.data.enabled"
    core_chat_groups_enabled,  ///< "core.chat.groups.enabled"
    features_ue_polls_enabled,  ///< "features.ue.polls.enabled"
    features_webhooks_enabled,  ///< "features.webhooks.enabled"
    features_ue_emojis_enabled,  ///< "features.ue.emojis.enabled"
    core_call_recording_enabled,  ///< "core.call.recording.enabled"
    features_moderation_enabled,  ///< "features.moderation.enabled"
    integrations_ui_kit_enabled,  ///< "integrations.ui-kit.enabled"
    core_call_transcript_enabled,  ///< "core.call.transcript.enabled"
    core_chat_one_on_one_enabled,  ///< "core.chat.one-on-one.enabled"
    core_chat_users_list_enabled,  ///< "core.chat.users.list.enabled"
    features_ue_mentions_enabled,  ///< "features.ue.mentions.enabled"
    features_ue_stickers_enabled,  ///< "features.ue.stickers.enabled"
    core_chat_voice_notes_enabled,  ///< "core.chat.voice-notes.enabled"
    features_ue_reactions_enabled,  ///< "features.ue.reactions.enabled"
    core_call_groups_audio_enabled,  ///< "core.call.groups.audio.enabled"
    core_call_groups_video_enabled,  ///< "core.call.groups.video.enabled"
    core_chat_users_search_enabled,  ///< "core.chat.users.search.enabled"
    features_collaboration_enabled,  ///< "features.collaboration.enabled"
    features_notifications_enabled,  ///< "features.notifications.enabled"
    core_chat_groups_public_enabled,  ///< "core.chat.groups.public.enabled"
    core_chat_groups_search_enabled,  ///< "core.chat.groups.search.enabled"
    integrations_client_sdk_enabled,  ///< "integrations.client-sdk.enabled"
    core_call_live_streaming_enabled,  ///< "core.call.live-streaming.enabled"
    core_chat_groups_private_enabled,  ///< "core.chat.groups.private.enabled"
    core_chat_messages_media_enabled,  ///< "core.chat.messages.media.enabled"
    core_chat_users_presence_enabled,  ///< "core.chat.users.presence.enabled"
    features_ux_link_preview_enabled,  ///< "features.ux.link-preview.enabled"
    integrations_chat_widget_enabled,  ///< "integrations.chat-widget.enabled"
    core_chat_groups_password_enabled,  ///< "core.chat.groups.password.enabled"
    core_chat_messages_custom_enabled,  ///< "core.chat.messages.custom.enabled"
    core_chat_messages_search_enabled,  ///< "core.chat.messages.search.enabled"
    features_ue_email_replies_enabled,  ///< "features.ue.email-replies.enabled"
    features_ue_smart_replies_enabled,  ///< "features.ue.smart-replies.enabled"
    core_call_one_on_one_audio_enabled,  ///< "core.call.one-on-one.audio.enabled"
    core_call_one_on_one_video_enabled,  ///< "core.call.one-on-one.video.enabled"
    core_chat_messages_history_enabled,  ///< "core.chat.messages.history.enabled"
    core_chat_messages_replies_enabled,  ///< "core.chat.messages.replies.enabled"
    core_chat_typing_indicator_enabled,  ///< "core.chat.typing-indicator.enabled"
    features_ue_live_reactions_enabled,  ///< "features.ue.live-reactions.enabled"
    features_ux_messages_saved_enabled,  ///< "features.ux.messages.saved.enabled"
    core_chat_messages_receipts_enabled,  ///< "core.chat.messages.receipts.enabled"
    features_ux_messages_pinned_enabled,  ///< "features.ux.messages.pinned.enabled"
    features_moderation_groups_ban_enabled,  ///< "features.moderation.groups.ban.enabled"
    features_moderation_xss_filter_enabled,  ///< "features.moderation.xss-filter.enabled"
    features_ux_rich_media_preview_enabled,  ///< "features.ux.rich-media-preview.enabled"
    core_chat_messages_unread_count_enabled,  ///< "core.chat.messages.unread-count.enabled"
    features_collaboration_document_enabled,  ///< "features.collaboration.document.enabled"
    features_moderation_groups_kick_enabled,  ///< "features.moderation.groups.kick.enabled"
    features_moderation_users_block_enabled,  ///< "features.moderation.users.block.enabled"
    features_ue_message_translation_enabled,  ///< "features.ue.message-translation.enabled"
    features_ux_voice_transcription_enabled,  ///< "features.ux.voice-transcription.enabled"
    features_moderation_data_masking_enabled,  ///< "features.moderation.data-masking.enabled"
    features_ux_thumbnail_generation_enabled,  ///< "features.ux.thumbnail-generation.enabled"
    features_collaboration_whiteboard_enabled,  ///< "features.collaboration.whiteboard.enabled"
    features_data_cross_platform_sync_enabled,  ///< "features.data.cross-platform-sync.enabled"
    features_data_multi_device_support_enabled,  ///< "features.data.multi-device-support.enabled"
    features_moderation_malware_scanner_enabled,  ///< "features.moderation.malware-scanner.enabled"
    features_moderation_image_moderation_enabled,  ///< "features.moderation.image-moderation.enabled"
    features_moderation_profanity_filter_enabled,  ///< "features.moderation.profanity-filter.enabled"
    features_moderation_groups_moderators_enabled,  ///< "features.moderation.groups.moderators.enabled"
    features_moderation_sentiment_analysis_enabled,  ///< "features.moderation.sentiment-analysis.enabled"
    features_notifications_sms_notification_enabled,  ///< "features.notifications.sms-notification.enabled"
    features_notifications_push_notification_enabled,  ///< "features.notifications.push-notification.enabled"
    /// "features.notifications.email-notification.enabled"
    features_notifications_email_notification_enabled,
    /// "features.moderation.inflight-message-moderation.enabled"
    features_moderation_inflight_message_moderation_enabled,
};

/// The number of feature cases.
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroFeatureType> = 72;

/// The settings key of a feature ("core.chat.enabled" for core_chat_enabled).
PALVERO_EXPORT std::string_view featureKey(PalveroFeatureType feature) noexcept;

}  // namespace palvero
