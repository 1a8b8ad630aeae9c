// A chat group: values, the request body it writes, its readers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/AppEntity.hpp"

namespace palvero {

/// A chat group.
class PALVERO_EXPORT Group : public AppEntity {
  public:
    /// The facade's Palvero::GroupType.
    using GroupType = PalveroTypes::groupType;
    /// The facade's Palvero::GroupMemberScopeType.
    using GroupMemberScopeType = PalveroTypes::GroupMemberScopeType;

    /// A group with guid "", no type, scope participant, zero times and counts.
    Group();
    /// A group with guid, name, kind and (for a password group) password.
    Group(std::string guid, std::string name, GroupType groupType, std::optional<std::string> password);
    /// As above, plus icon and description.
    Group(std::string guid, std::string name, GroupType groupType, std::optional<std::string> password,
          std::string icon, std::string description);
    ~Group() override;

    /// The group's id on the service ("" while unknown).
    const std::string& guid() const;
    /// Sets guid().
    void setGuid(std::string guid);
    /// Display name.
    const std::optional<std::string>& name() const;
    /// Sets name().
    void setName(std::optional<std::string> name);
    /// The group's icon as the service stores it.
    const std::optional<std::string>& icon() const;
    /// Sets icon().
    void setIcon(std::optional<std::string> icon);
    /// Description (JSON key "description").
    const std::optional<std::string>& groupDescription() const;
    /// Sets groupDescription().
    void setGroupDescription(std::optional<std::string> description);
    /// User id of the owner (sent as "createdBy").
    const std::optional<std::string>& owner() const;
    /// Sets owner().
    void setOwner(std::optional<std::string> owner);
    /// Kind of group; none until set (a reader leaves it unset for an unknown text).
    std::optional<GroupType> groupType() const;
    /// Sets groupType().
    void setGroupType(GroupType groupType);
    /// Password of a password-protected group.
    const std::optional<std::string>& password() const;
    /// Sets password().
    void setPassword(std::optional<std::string> password);
    /// Free data of the host app: a JSON object, or absent. A value that is not an object clears it.
    const std::optional<Json>& metadata() const;
    /// Sets metadata().
    void setMetadata(std::optional<Json> metadata);
    /// Creation time as the service gives it.
    std::int64_t createdAt() const;
    /// Sets createdAt().
    void setCreatedAt(std::int64_t createdAt);
    /// Last update time as the service gives it.
    std::int64_t updatedAt() const;
    /// Sets updatedAt().
    void setUpdatedAt(std::int64_t updatedAt);
    /// When the logged-in user joined.
    std::int64_t joinedAt() const;
    /// Sets joinedAt().
    void setJoinedAt(std::int64_t joinedAt);
    /// The logged-in user's scope in the group.
    GroupMemberScopeType scope() const;
    /// Sets scope().
    void setScope(GroupMemberScopeType scope);
    /// Whether the logged-in user is a member.
    bool hasJoined() const;
    /// Sets hasJoined().
    void setHasJoined(bool hasJoined);
    /// Number of members.
    std::int64_t membersCount() const;
    /// Sets membersCount().
    void setMembersCount(std::int64_t membersCount);
    /// The group's tags.
    const std::vector<std::string>& tags() const;
    /// Sets tags().
    void setTags(std::vector<std::string> tags);

    /// The body of the create-group and update-group calls. "type" is left out while no kind is set,
    /// so an update never changes a kind the library does not know.
    Json requestBody() const;
    /// Multi-line debug text.
    std::string stringValue() const;

    /// Reads a group from a service dictionary; none gives a fresh Group(). Never throws.
    static Result<std::shared_ptr<Group>> groupFromJSON(const Json* dictionary);
    /// The same for an optional dictionary (none reads as absent).
    static Result<std::shared_ptr<Group>> groupFromJSON(const std::optional<Json>& dictionary);
    /// Reads the group of a created-group object (`created`) or of the "data" value of a join reply.
    /// A failure comes back as "ERROR_JSON_EXCEPTION" with the reading error's description.
    static Result<std::shared_ptr<Group>> groupFromReplyData(std::string_view jsonText, bool created);
    /// The same, from the already parsed value.
    static Result<std::shared_ptr<Group>> groupFromReplyValue(const Json& data, bool created);

  protected:
    /// Copies the fields (for subclasses).
    Group(const Group&) = default;
    /// Copies the fields (for subclasses).
    Group& operator=(const Group&) = default;

  private:
    std::string guid_;
    std::optional<std::string> name_;
    std::optional<GroupType> groupType_;
    std::optional<std::string> password_;
    std::optional<std::string> icon_;
    std::optional<std::string> groupDescription_;
    std::optional<std::string> owner_;
    std::optional<Json> metadata_;
    std::int64_t createdAt_ = 0;
    std::int64_t updatedAt_ = 0;
    bool hasJoined_ = false;
    std::int64_t joinedAt_ = 0;
    GroupMemberScopeType scope_ = GroupMemberScopeType::participant;
    std::int64_t membersCount_ = 0;
    std::vector<std::string> tags_;
};

}  // namespace palvero
