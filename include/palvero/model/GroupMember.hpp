// A user seen as a member of one group: its scope there and when it joined.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/User.hpp"

namespace palvero {

/// A member of a group. The host app makes one with a uid and the scope to give; the member lists
/// read the service's member objects into them.
class PALVERO_EXPORT GroupMember : public User {
  public:
    /// The facade's Palvero::GroupMemberScopeType.
    using GroupMemberScopeType = PalveroTypes::GroupMemberScopeType;

    /// A member with every value absent, scope and joinedAt unset.
    GroupMember();
    /// A member with the given uid and scope; joinedAt stays unset.
    GroupMember(std::string UID, GroupMemberScopeType groupMemberScope);
    ~GroupMember() override;

    /// The member's rights in the group; participant while unset.
    GroupMemberScopeType scope() const;
    /// Sets scope().
    void setScope(GroupMemberScopeType scope);
    /// Whether a scope was ever set.
    bool isScopeSet() const noexcept { return scope_.has_value(); }
    /// When the member joined, as the service gives it; 0 while unset.
    std::int64_t joinedAt() const;
    /// Sets joinedAt().
    void setJoinedAt(std::int64_t joinedAt);
    /// Whether joinedAt was ever set.
    bool isJoinedAtSet() const noexcept { return joinedAt_.has_value(); }

    /// Multi-line debug text.
    std::string stringValue() const override;

    /// Reads a member object of a member list page. Never throws.
    static Result<std::shared_ptr<GroupMember>> groupMemberFromJSON(const Json& dictionary);

  private:
    std::optional<GroupMemberScopeType> scope_;
    std::optional<std::int64_t> joinedAt_;
};

}  // namespace palvero
