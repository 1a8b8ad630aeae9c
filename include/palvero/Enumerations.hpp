// The enumerations of the facade. They are declared in PalveroTypes, the base of the facade class
// `Palvero`, so that every header can name them as Palvero::ReceiverType without the facade itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "palvero/Export.hpp"

namespace palvero {

/// The scope of the facade's enumerations; `Palvero` derives from it.
struct PALVERO_EXPORT PalveroTypes {
    /// The kind of receiver of a message, receipt, typing indicator or transient message.
    enum class ReceiverType : std::int64_t { user, group };
    /// The category of a message.
    enum class MessageCategory : std::int64_t { message, action, call, custom };
    /// The type of a message within its category.
    enum class MessageType : std::int64_t { text, image, video, audio, file, custom, groupMember };
    /// What an action message reports.
    enum class actionType : std::int64_t { joined, left, kicked, banned, unbanned, scopeChanged, edited, deleted, added };
    /// The state of a call message.
    enum class callStatus : std::int64_t { initiated, ongoing, unanswered, rejected, busy, cancelled, ended };
    /// A member's rights in a group.
    enum class GroupMemberScopeType : std::int64_t { admin, moderator, participant };
    /// The kind of a group.
    enum class groupType : std::int64_t { public_, private_, password };
    /// Which presence events the realtime channel asks for.
    enum class SubscriptionType : std::int64_t { allUsers, friends, roles, none };
    /// The state of the realtime connection.
    enum class ConnectionStatus : std::int64_t { connecting, connected, disconnected, featureThrottled };
    /// Where call audio is routed.
    enum class AudioMode : std::int64_t { speaker, earpiece, headphones, bluetooth };
    /// The layout mode of a call session.
    enum class CallMode : std::int64_t { spotlight, single, default_ };
    /// The direction filter of the blocked-users list.
    enum class Blocked : std::int64_t { blockedByMe, hasBlockedMe, both };
    /// The presence of a user.
    enum class UserStatus : std::int64_t { online, offline, available };
    /// A call's media type.
    enum class CallType : std::int64_t { audio, video };
    /// How the active call's session was started: through a placed or accepted call (default_) or
    /// straight from CallSettings without one (direct).
    enum class CallFlowMode : std::int64_t { default_, direct };
    /// A conversation's kind.
    enum class ConversationType : std::int64_t { user, group, none };
    /// Unused by the library; kept for its raw values.
    enum class ActionEntityType : std::int64_t { user, group, message, none };
    /// Unused by the library; kept for its raw values.
    enum class ModeCategory : std::int64_t { first, second, third };
    /// Unused by the library; kept for its raw values.
    enum class XMPPMsgType : std::int64_t { chat, groupChat };
    /// Unused by the library (member scopes are GroupMemberScopeType); kept for its raw values.
    enum class MemberScope : std::int64_t { admin, moderator, participant };

    /// All member scopes in raw order: admin, moderator, participant. Built once and shared.
    static const std::vector<GroupMemberScopeType>& allGroupMemberScopes();
};

/// Number of cases of each enumeration; raw values run from 0 to count - 1 without gaps.
template <class E>
inline constexpr std::int64_t kEnumCaseCount = 0;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::ReceiverType> = 2;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::MessageCategory> = 4;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::MessageType> = 7;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::actionType> = 9;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::callStatus> = 7;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::GroupMemberScopeType> = 3;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::groupType> = 3;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::SubscriptionType> = 4;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::ConnectionStatus> = 4;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::AudioMode> = 4;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::CallMode> = 3;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::Blocked> = 3;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::UserStatus> = 3;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::CallType> = 2;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::CallFlowMode> = 2;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::ConversationType> = 3;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::ActionEntityType> = 4;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::ModeCategory> = 3;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::XMPPMsgType> = 2;
template <> inline constexpr std::int64_t kEnumCaseCount<PalveroTypes::MemberScope> = 3;

/// The case with the given raw value, or no value for any other integer.
template <class E>
    requires(kEnumCaseCount<E> > 0)
constexpr std::optional<E> enumFromRaw(std::int64_t raw) noexcept {
    if (raw < 0 || raw >= kEnumCaseCount<E>) return std::nullopt;
    return static_cast<E>(raw);
}

/// The raw value of a case.
template <class E>
    requires(kEnumCaseCount<E> > 0)
constexpr std::int64_t rawValue(E e) noexcept {
    return static_cast<std::int64_t>(e);
}

/// The texts by which the service, the frames and the host app know the cases.
///@{
PALVERO_EXPORT std::string_view toString(PalveroTypes::ReceiverType);
PALVERO_EXPORT std::string_view toString(PalveroTypes::MessageCategory);
PALVERO_EXPORT std::string_view toString(PalveroTypes::MessageType);
PALVERO_EXPORT std::string_view toString(PalveroTypes::actionType);
PALVERO_EXPORT std::string_view toString(PalveroTypes::callStatus);
PALVERO_EXPORT std::string_view toString(PalveroTypes::GroupMemberScopeType);
PALVERO_EXPORT std::string_view toString(PalveroTypes::groupType);
PALVERO_EXPORT std::string_view toString(PalveroTypes::SubscriptionType);
PALVERO_EXPORT std::string_view toString(PalveroTypes::ConnectionStatus);
PALVERO_EXPORT std::string_view toString(PalveroTypes::AudioMode);
PALVERO_EXPORT std::string_view toString(PalveroTypes::CallMode);
PALVERO_EXPORT std::string_view toString(PalveroTypes::Blocked);
PALVERO_EXPORT std::string_view toString(PalveroTypes::UserStatus);
///@}

/// The plural key of a scope ("admins", "moderators", "participants"), used by add-members.
PALVERO_EXPORT std::string_view pluralKey(PalveroTypes::GroupMemberScopeType);

/// The public `value` texts of the connection status and the audio mode.
///@{
inline std::string_view value(PalveroTypes::ConnectionStatus s) { return toString(s); }
inline std::string_view value(PalveroTypes::AudioMode m) { return toString(m); }
///@}

}  // namespace palvero
