// Reading the group records.
#include "model/GroupRecords.hpp"

#include "model/RecordReader.hpp"

namespace palvero::detail {

// Maps the service's group objects onto record structs, and its type and scope words onto
// enumerators. Each read() pairs JSON keys with the fields to fill, and record() leads on to a
// nested struct, so a join's entities are reached through JoinedGroup and then JoinedGroupData.
// The type and scope fields stay as raw text in the records; turning them into enumerators is a
// separate step through the two text functions.
void GGroup::WsChannel::read(RecordReader& r, WsChannel& out) {
    r.text("identity", out.identity).text("secret", out.secret).text("service", out.service);
}

void GGroup::read(RecordReader& r, GGroup& out) {
    r.text("guid", out.guid)
        .text("name", out.name)
        .text("description", out.description)
        .text("icon", out.icon)
        .text("type", out.type)
        .record("wsChannel", out.wsChannel)
        .integer("createdAt", out.createdAt)
        .text("owner", out.owner)
        .boolean("hasJoined", out.hasJoined)
        .text("scope", out.scope)
        .integer("joinedAt", out.joinedAt)
        .integer("membersCount", out.membersCount)
        .texts("tags", out.tags);
}

// The target fields guid, name, type, createdAt and owner are plain here, not optional as in
// GGroup, so the struct alone cannot show whether one was filled: createdAt starts at 0 and the
// texts start empty.
void CreatedGroup::CreateGroup::read(RecordReader& r, CreateGroup& out) {
    r.text("guid", out.guid)
        .text("name", out.name)
        .text("description", out.description)
        .text("icon", out.icon)
        .text("type", out.type)
        .integer("createdAt", out.createdAt)
        .text("owner", out.owner)
        .boolean("hasJoined", out.hasJoined);
}

void CreatedGroup::read(RecordReader& r, CreatedGroup& out) {
    r.record("data", out.created);
}

void JoinedGroup::JoinedGroupData::read(RecordReader& r, JoinedGroupData& out) {
    r.record("entities", out.entities);
}

void JoinedGroup::read(RecordReader& r, JoinedGroup& out) {
    r.record("data", out.data);
}

std::optional<PalveroTypes::groupType> groupTypeFromServiceText(std::string_view text) noexcept {
    using G = PalveroTypes::groupType;
    if (text == "public") return G::public_;
    if (text == "private") return G::private_;
    if (text == "password") return G::password;
    return std::nullopt;
}

// A word outside these three gives none, not a default scope, so the caller decides what an
// unknown scope means.
std::optional<PalveroTypes::GroupMemberScopeType> memberScopeFromServiceText(std::string_view text) noexcept {
    using S = PalveroTypes::GroupMemberScopeType;
    if (text == "admin") return S::admin;
    if (text == "moderator") return S::moderator;
    if (text == "participant") return S::participant;
    return std::nullopt;
}

}  // namespace palvero::detail
