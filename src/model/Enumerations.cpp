// Texts of the facade's enumerations and the parsers that read them back.
#include <array>

#include "model/EnumTexts.hpp"

namespace palvero {
namespace {

// Maps enum cases to their texts and back through constant tables in which the numeric value of a
// case is its index. The toString() overloads in namespace palvero and pluralKey() go through
// textOf(), which checks at compile time that the table has one text per case and gives an empty
// view for a value outside it. A negative value becomes a huge index in the cast, so the one
// comparison covers both ends. The FromString parsers use parse() on the same tables, so a text
// written by toString() reads back as the same case.
template <class E, std::size_t N>
std::string_view textOf(const std::array<std::string_view, N>& texts, E e) {
    static_assert(N == static_cast<std::size_t>(kEnumCaseCount<E>));
    const auto raw = static_cast<std::size_t>(e);
    return raw < N ? texts[raw] : std::string_view{};
}

// Scans from the front and casts the matching index to the enum: "call" matches kCategories at
// index 2 and returns the case with value 2. "Call" or an empty text matches nothing and gives no
// value.
template <class E, std::size_t N>
std::optional<E> parse(const std::array<std::string_view, N>& texts, std::string_view text) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

using T = PalveroTypes;
// In this and the following tables, a text must stand at the index of its enum case. The length
// check in textOf() does not notice two swapped entries, which would mistranslate both ways where
// a parser exists.
constexpr std::array<std::string_view, 2> kReceiverTypes{"user", "group"};
constexpr std::array<std::string_view, 4> kCategories{"message", "action", "call", "custom"};
constexpr std::array<std::string_view, 7> kMessageTypes{"text", "image",  "video",      "audio",
                                                        "file", "custom", "groupMember"};
constexpr std::array<std::string_view, 9> kActions{"joined",       "left",   "kicked",  "banned", "unbanned",
                                                   "scopeChanged", "edited", "deleted", "added"};
constexpr std::array<std::string_view, 7> kCallStatuses{"initiated", "ongoing",   "unanswered", "rejected",
                                                        "busy",      "cancelled", "ended"};
constexpr std::array<std::string_view, 3> kScopes{"admin", "moderator", "participant"};
// Indexed by the same enum as kScopes, so both need the same order: value 1 gives "moderator"
// there and "moderators" here.
constexpr std::array<std::string_view, 3> kScopePlurals{"admins", "moderators", "participants"};
constexpr std::array<std::string_view, 3> kGroupTypes{"public", "private", "password"};
constexpr std::array<std::string_view, 4> kSubscriptions{"ALL_USERS", "FRIENDS", "ROLES", "NONE"};
constexpr std::array<std::string_view, 4> kConnectionStatuses{"connecting", "connected", "disconnected",
                                                              "onfeatureThrottled"};
constexpr std::array<std::string_view, 4> kAudioModes{"SPEAKER", "EARPIECE", "HEADPHONES", "BLUETOOTH"};
constexpr std::array<std::string_view, 3> kCallModes{"SPOTLIGHT", "SINGLE", "DEFAULT"};
constexpr std::array<std::string_view, 3> kBlocked{"blockedByMe", "hasBlockedMe", "both"};
constexpr std::array<std::string_view, 3> kUserStatuses{"online", "offline", "available"};
constexpr std::array<std::string_view, 2> kAffixes{"prepend", "append"};

}  // namespace

// Returns a reference to one shared list, so callers get no copy of their own and the order is
// admin, moderator, participant.
const std::vector<PalveroTypes::GroupMemberScopeType>& PalveroTypes::allGroupMemberScopes() {
    // A function-local static is built exactly once, even when first read from several threads.
    static const std::vector<GroupMemberScopeType> scopes{
        GroupMemberScopeType::admin, GroupMemberScopeType::moderator, GroupMemberScopeType::participant};
    return scopes;
}

// The returned view points into a string literal, so it stays valid for the whole run and needs no
// owner. The same holds for the overloads below.
std::string_view toString(T::ReceiverType e) {
    return textOf(kReceiverTypes, e);
}
std::string_view toString(T::MessageCategory e) {
    return textOf(kCategories, e);
}
std::string_view toString(T::MessageType e) {
    return textOf(kMessageTypes, e);
}
std::string_view toString(T::actionType e) {
    return textOf(kActions, e);
}
std::string_view toString(T::callStatus e) {
    return textOf(kCallStatuses, e);
}
std::string_view toString(T::GroupMemberScopeType e) {
    return textOf(kScopes, e);
}
std::string_view toString(T::groupType e) {
    return textOf(kGroupTypes, e);
}
std::string_view toString(T::SubscriptionType e) {
    return textOf(kSubscriptions, e);
}
std::string_view toString(T::ConnectionStatus e) {
    return textOf(kConnectionStatuses, e);
}
std::string_view toString(T::AudioMode e) {
    return textOf(kAudioModes, e);
}
std::string_view toString(T::CallMode e) {
    return textOf(kCallModes, e);
}
std::string_view toString(T::Blocked e) {
    return textOf(kBlocked, e);
}
std::string_view toString(T::UserStatus e) {
    return textOf(kUserStatuses, e);
}
std::string_view pluralKey(T::GroupMemberScopeType e) {
    return textOf(kScopePlurals, e);
}

namespace detail {

std::optional<affix> affixFromRaw(std::int64_t raw) noexcept {
    // Checked before the cast so that no affix outside the table is made: 0 and 1 pass, while -1
    // and 2 give no value. The size is cast to a signed type to keep the comparison signed.
    if (raw < 0 || raw >= static_cast<std::int64_t>(kAffixes.size())) return std::nullopt;
    return static_cast<affix>(raw);
}
std::string_view toString(affix a) {
    // The modulo keeps the index inside the table. A value of 2 would wrap to 0 and read
    // "prepend", unlike textOf(), which answers out-of-range values with an empty view.
    return kAffixes[static_cast<std::size_t>(a) % kAffixes.size()];
}

std::optional<T::MessageCategory> messageCategoryFromString(std::string_view text) noexcept {
    return parse<T::MessageCategory>(kCategories, text);
}
std::optional<T::MessageType> messageTypeFromString(std::string_view text) noexcept {
    return parse<T::MessageType>(kMessageTypes, text);
}
std::optional<T::actionType> actionTypeFromString(std::string_view text) noexcept {
    return parse<T::actionType>(kActions, text);
}
std::optional<T::callStatus> callStatusFromString(std::string_view text) noexcept {
    return parse<T::callStatus>(kCallStatuses, text);
}

}  // namespace detail
}  // namespace palvero
