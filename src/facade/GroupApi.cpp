// The facade's group family: creating, updating, deleting, reading, joining and leaving groups, and
// the joined groups of the cache. The member operations are in GroupMemberApi.cpp.
#include "cache/GroupsRepo.hpp"
#include "config/SDKUserDefaults.hpp"
#include "facade/GroupReplies.hpp"
#include "facade/ReplyChecks.hpp"
#include "facade/SessionSteps.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/Group.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero {

namespace {

using detail::DataObject;
using detail::SessionMark;

// Shared by createGroup, updateGroup and joinGroup, so a protected group without a password gives
// the same error code and text in all three.
PalveroException passwordMissing() {
    return PalveroException("ERROR_PASSWORD_MISSING", "Password is mandatory for a protected group");
}

// Only the password type can lack one: a group with no type set, or of another type, passes with
// any password. Absent and empty are treated alike, but the text is not trimmed, so a password of
// one space counts as present.
bool lacksPassword(std::optional<PalveroTypes::groupType> type, const std::optional<std::string>& password) {
    return type == PalveroTypes::groupType::password && (!password || password->empty());
}

// A group name loses leading and trailing spaces and tabs; its line breaks stay.
std::string trimmedName(std::string_view name) {
    // The count is last minus first plus one. For a space, a tab, "Team A" and a space, first is 2
    // and the last kept index is 7, so 6 characters are copied. A name of only spaces and tabs
    // returns empty here, before npos could reach substr; createGroup relies on that to refuse it.
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(name.substr(first, name.find_last_not_of(" \t") - first + 1));
}

using GroupStep = void (*)(Group& group, const SessionMark& mark);

// Used by updateGroup and getGroup, whose replies go to the caller without a cache write here.
// Having a step that does nothing lets groupReply call its step without a null test.
void noCacheStep(Group&, const SessionMark&) {}

// The row is written only while the mark taken with the request is still current, so a reply that
// arrives after the session has changed does not put its group into the cache. The caller still
// gets the group in that case.
void insertStep(Group& group, const SessionMark& mark) {
    if (mark.stillCurrent()) detail::GroupsRepo::insertGroup(group);
}

// A reply read as one group object; `step` runs on the group before onSuccess gets it.
detail::RestCompletion groupReply(Palvero::GroupCallback onSuccess, Palvero::ErrorCallback onError,
                                  GroupStep step) {
    // The mark is taken while this completion is built, before the request goes out, and not when
    // the reply arrives. Taken inside the body, it would describe the session of the reply and the
    // check in insertStep would be pointless.
    return [onSuccess = std::move(onSuccess), onError = std::move(onError), step, mark = SessionMark::now()](
               std::optional<std::string> data, std::optional<PalveroException> error) {
        DataObject reply = detail::readDataObject(data, error);
        if (!reply.object) return onError(*reply.error);
        auto group = Group::groupFromJSON(&*reply.object);
        // A reply can be a valid object and still not be a group. The reader's own error is
        // preferred, and the general one fills in when it gives none, so the caller is always told
        // something.
        if (!group.value) return onError(group.error.value_or(detail::unreadableReply("group")));
        // The step takes the group by reference and comes before onSuccess, so a callback that
        // turns to the cache does so after the write has been made.
        step(*group.value, mark);
        onSuccess(group.value);
    };
}

}  // namespace

// Checks run in the order guid, name, password, and the first that fails is the one reported;
// nothing is sent then. The group handed to onSuccess is read from the reply and is not the object
// passed in.
void Palvero::createGroup(const std::shared_ptr<Group>& group, const GroupCallback& onSuccess,
                          const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (!group || detail::isBlankId(group->guid())) return fail(detail::blankGuid());
    if (!group->name() || trimmedName(*group->name()).empty())
        return fail(PalveroException("ERROR_BLANK_GROUP_NAME", "Group Name cannot be null or empty"));
    if (lacksPassword(group->groupType(), group->password())) return fail(passwordMissing());
    // The trimmed guid and name are written into the caller's own object, which is shared. That
    // happens after the last check, so a refused create leaves the object as it was.
    group->setGuid(detail::trimmed(group->guid()));
    group->setName(trimmedName(*group->name()));
    detail::ApiConnection::createGroup(*group, groupReply(detail::orNoop(onSuccess), fail, insertStep));
}

// Unlike createGroup, the name is neither required nor trimmed, so an update may leave it unset.
// The caller's object gets the trimmed guid.
void Palvero::updateGroup(const std::shared_ptr<Group>& group, const GroupCallback& onSuccess,
                          const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (!group || detail::isBlankId(group->guid())) return fail(detail::blankGuid());
    group->setGuid(detail::trimmed(group->guid()));
    if (lacksPassword(group->groupType(), group->password())) return fail(passwordMissing());
    detail::ApiConnection::updateGroup(*group, groupReply(detail::orNoop(onSuccess), fail, noCacheStep));
}

// The caller gets a fixed text as soon as the reply has a body. This method itself does not touch
// the group's cache row.
void Palvero::deleteGroup(const std::string& GUID, const TextCallback& onSuccess,
                          const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (detail::isBlankId(GUID)) return fail(detail::blankGuid());
    detail::ApiConnection::deleteGroup(
        detail::trimmed(GUID),
        detail::confirmationReply(detail::orNoop(onSuccess), fail, "Group deleted successfully."));
}

void Palvero::getGroup(const std::string& GUID, const GroupCallback& onSuccess,
                       const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (detail::isBlankId(GUID)) return fail(detail::blankGuid());
    detail::ApiConnection::getGroup(detail::trimmed(GUID),
                                    groupReply(detail::orNoop(onSuccess), fail, noCacheStep));
}

// The password is demanded only for the password type, but whatever was given is passed on for the
// other types too.
void Palvero::joinGroup(const std::string& GUID, groupType groupType,
                        const std::optional<std::string>& password, const GroupCallback& onSuccess,
                        const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (detail::isBlankId(GUID)) return fail(detail::blankGuid());
    if (lacksPassword(groupType, password)) return fail(passwordMissing());
    auto completion = [onSuccess = detail::orNoop(onSuccess), fail, mark = SessionMark::now()](
                          std::optional<std::string> data, std::optional<PalveroException> error) {
        DataObject reply = detail::readDataObject(data, error);
        if (!reply.object) return fail(*reply.error);
        auto group = detail::joinedGroupFromReply(*reply.object);
        if (!group.value) return fail(group.error.value_or(detail::unreadableReply("group")));
        // The flag is set here whatever the reply says about it, and before the next two steps, so
        // that both the cache row and the caller's group show the user as joined.
        group.value->setHasJoined(true);
        if (mark.stillCurrent()) detail::GroupsRepo::updateHasJoined(*group.value);
        onSuccess(group.value);
    };
    detail::ApiConnection::joinGroup(detail::trimmed(GUID), groupType, password, std::move(completion));
}

// The caller receives only a text, yet the reply must hold a readable group, because the cache
// update needs one. A reply without it ends in onError, where deleteGroup would accept any body.
void Palvero::leaveGroup(const std::string& GUID, const TextCallback& onSuccess,
                         const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (detail::isBlankId(GUID)) return fail(detail::blankGuid());
    auto completion = [onSuccess = detail::orNoop(onSuccess), fail, mark = SessionMark::now()](
                          std::optional<std::string> data, std::optional<PalveroException> error) {
        DataObject reply = detail::readDataObject(data, error);
        if (!reply.object) return fail(*reply.error);
        auto group = Group::groupFromJSON(&*reply.object);
        if (!group.value) return fail(group.error.value_or(detail::unreadableReply("group")));
        if (mark.stillCurrent()) detail::GroupsRepo::updateHasJoined(*group.value);
        onSuccess("Group left successfully.");
    };
    detail::ApiConnection::leaveGroup(detail::trimmed(GUID), std::move(completion));
}

// Answers from the cache alone and sends no request, so one of the callbacks runs before this
// method returns.
void Palvero::getJoinedGroups(const GroupIdsCallback& onSuccess, const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    // The cache holds the groups of the stored login only; without one it holds none to answer.
    if (!detail::SDKUserDefaults().getUID())
        return fail(PalveroException("ERROR_USER_NOT_LOGGED_IN",
                                     "Please log in to Palvero before calling this method"));
    // No value means that the cache could not be read and is an error; an empty list is a valid
    // answer and goes to onSuccess.
    auto guids = detail::GroupsRepo::joinedGroupGuids();
    if (!guids)
        return fail(PalveroException("ERROR_DATABASE_UNAVAILABLE", "The local cache could not be read."));
    detail::orNoop(onSuccess)(*guids);
}

}  // namespace palvero
