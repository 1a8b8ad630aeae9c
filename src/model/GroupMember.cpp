// The group member, its debug text and its reader.
#include "palvero/model/GroupMember.hpp"

#include "model/DebugText.hpp"
#include "model/GroupRecords.hpp"
#include "model/JsonHelpers.hpp"
#include "model/RecordReader.hpp"
#include "model/UserRecords.hpp"

namespace palvero {

// Keeps a member's scope and join time beside the user fields, renders them all as debug text and
// reads a member from JSON. Both values are optional in storage, and the getters supply
// participant and 0 when nothing is set. groupMemberFromJSON() creates the member only once the
// record has been read, then fills it through the setters.
GroupMember::GroupMember() = default;

GroupMember::GroupMember(std::string UID, GroupMemberScopeType groupMemberScope) : scope_(groupMemberScope) {
    setUid(std::move(UID));
}

GroupMember::~GroupMember() = default;

GroupMember::GroupMemberScopeType GroupMember::scope() const {
    // The fallback hides the difference between a scope that was never set and one set to
    // participant.
    return scope_.value_or(GroupMemberScopeType::participant);
}
void GroupMember::setScope(GroupMemberScopeType scope) {
    scope_ = scope;
}
std::int64_t GroupMember::joinedAt() const {
    return joinedAt_.value_or(0);
}
void GroupMember::setJoinedAt(std::int64_t joinedAt) {
    joinedAt_ = joinedAt;
}

std::string GroupMember::stringValue() const {
    using namespace detail;
    std::string s = " GroupMember { \n ";
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending) {
        s.append("\t ").append(label).append(" = ").append(value).append(ending);
    };
    line("uid", uid().value_or(""), ",\n");
    line("name", name().value_or(""), ",\n");
    line("link", link().value_or(""), ",\n");
    line("avatar", avatar().value_or(""), ",\n");
    line("staus", toString(status()), ",\n");
    line("scope", toString(scope()), "\n");
    line("role", role().value_or(""), ",\n");
    // Absent metadata prints as "{}", the same as an empty object.
    line("metadata", debugDictionary(metadata()), ",\n");
    line("lastActiveAt", debugNumber(lastActiveAt()), ",\n");
    line("joinedAt", std::to_string(joinedAt()), "\n");
    s.append("}");
    return s;
}

Result<std::shared_ptr<GroupMember>> GroupMember::groupMemberFromJSON(const Json& dictionary) {
    using R = Result<std::shared_ptr<GroupMember>>;
    std::string failure;
    auto record = detail::RecordReader::read<detail::GroupMemberCodable>(dictionary, &failure);
    if (!record) return R::failure(detail::exceptionFromError(failure));

    auto member = std::make_shared<GroupMember>();
    member->setUid(std::move(record->uid));
    member->setName(std::move(record->name));
    member->setStatus(detail::userStatusFromServiceText(record->status));
    member->setJoinedAt(record->joinedAt.value_or(0));
    member->setAvatar(std::move(record->avatar));
    member->setLink(std::move(record->link));
    // A missing or unrecognised scope text is not an error; scope_ is left untouched.
    if (record->scope)
        if (auto scope = detail::memberScopeFromServiceText(*record->scope)) member->setScope(*scope);
    // A nested user object must be readable, but the member takes nothing from it.
    if (auto it = dictionary.find("user"); it != dictionary.end() && it->is_object()) {
        // Reached only when "user" is an object; a missing key, null or another kind of value is
        // skipped without an error.
        auto nested = User::userFromJSON(&*it);
        // An unreadable nested user fails the whole read, although the member's own fields were
        // already filled.
        if (nested.error) return R::failure(std::move(*nested.error));
    }
    return R::success(std::move(member));
}

}  // namespace palvero
