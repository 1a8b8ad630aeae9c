// Raw values, texts and the exact text parsers of the facade's enumerations.
#include <gtest/gtest.h>

#include <thread>

#include "model/EnumTexts.hpp"
#include "palvero/Palvero.hpp"

namespace palvero {
namespace {

// Pins the conversions between the enumerations and their raw numbers and texts. Raw numbers
// outside an enumeration's range and texts that do not match exactly give an empty optional
// instead of a nearest value or a default. The last test covers the shared list of scopes, which
// is asked for from several threads at once.
TEST(Enumerations, RawValueConstructionAcceptsOnlyItsRange) {
    EXPECT_EQ(enumFromRaw<Palvero::AudioMode>(3), Palvero::AudioMode::bluetooth);
    EXPECT_FALSE(enumFromRaw<Palvero::AudioMode>(4));
    EXPECT_FALSE(enumFromRaw<Palvero::AudioMode>(-1));
    EXPECT_EQ(detail::affixFromRaw(0), detail::affix::prepend);
    EXPECT_EQ(detail::affixFromRaw(1), detail::affix::append);
    EXPECT_FALSE(detail::affixFromRaw(2));
    EXPECT_FALSE(enumFromRaw<Palvero::UserStatus>(3));
    EXPECT_EQ(enumFromRaw<Palvero::XMPPMsgType>(1), Palvero::XMPPMsgType::groupChat);
    EXPECT_EQ(rawValue(Palvero::ConversationType::none), 2);
}

// The texts cannot be derived from the enumerator names: featureThrottled carries an "on" prefix,
// allUsers becomes "ALL_USERS", and the trailing underscore that keeps public_ and default_ clear
// of C++ keywords does not appear.
TEST(Enumerations, TextsAreTheServiceTexts) {
    EXPECT_EQ(value(Palvero::ConnectionStatus::featureThrottled), "onfeatureThrottled");
    EXPECT_EQ(toString(Palvero::SubscriptionType::allUsers), "ALL_USERS");
    EXPECT_EQ(toString(Palvero::groupType::public_), "public");
    EXPECT_EQ(toString(Palvero::CallMode::default_), "DEFAULT");
    EXPECT_EQ(pluralKey(Palvero::GroupMemberScopeType::moderator), "moderators");
    EXPECT_EQ(detail::toString(detail::affix::append), "append");
}

// Nothing is trimmed, case-folded or respelled: "canceled" with one l, a different capital, a
// space at either end and an empty text are all refused.
TEST(Enumerations, ParsersCompareExactly) {
    using namespace detail;
    EXPECT_EQ(callStatusFromString("cancelled"), Palvero::callStatus::cancelled);
    EXPECT_EQ(messageTypeFromString("groupMember"), Palvero::MessageType::groupMember);
    EXPECT_EQ(actionTypeFromString("scopeChanged"), Palvero::actionType::scopeChanged);
    EXPECT_EQ(messageCategoryFromString("message"), Palvero::MessageCategory::message);
    for (const char* bad : {"CANCELLED", "canceled", "", " cancelled", "cancelled "})
        EXPECT_FALSE(callStatusFromString(bad)) << bad;
    for (const char* bad : {"groupmember", "group_member", "", " text"})
        EXPECT_FALSE(messageTypeFromString(bad)) << bad;
    for (const char* bad : {"ScopeChanged", "", "joined "}) EXPECT_FALSE(actionTypeFromString(bad)) << bad;
    for (const char* bad : {"Message", "MESSAGE", "message ", ""})
        EXPECT_FALSE(messageCategoryFromString(bad)) << bad;
}

TEST(Enumerations, AllScopesIsOneSharedListInRawOrder) {
    const std::vector<Palvero::GroupMemberScopeType>* seen[4] = {};
    std::thread threads[4];
    // Each thread writes only its own slot, and the slots are read after the joins, so the array
    // needs no lock.
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&, i] { seen[i] = &Palvero::allGroupMemberScopes(); });
    for (auto& t : threads) t.join();
    // Comparing addresses, not contents, proves that each caller gets a reference to the same list
    // and not to a copy.
    for (auto* s : seen) EXPECT_EQ(s, seen[0]);
    using S = Palvero::GroupMemberScopeType;
    EXPECT_EQ(Palvero::allGroupMemberScopes(), (std::vector<S>{S::admin, S::moderator, S::participant}));
}

}  // namespace
}  // namespace palvero
