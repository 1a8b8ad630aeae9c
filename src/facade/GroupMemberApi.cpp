// The facade's member operations of the group family: ownership, kick, ban and unban, scope, the bulk
// add, and the two online counts.
#include "facade/GroupReplies.hpp"
#include "facade/ReplyChecks.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/GroupMember.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero {

namespace {

using detail::DataObject;

using MemberRequest = void (*)(const std::string& uid, const std::string& guid, detail::RestCompletion);

// The ids go to the request as given: only an id that is blank once trimmed is refused.
void sendMemberChange(MemberRequest request, const std::string& UID, const std::string& GUID,
                      std::string text, const Palvero::TextCallback& onSuccess,
                      const Palvero::ErrorCallback& onError) {
    // The uid is checked before the guid, so with both blank the caller hears about the uid.
    // Transfer, kick, ban and unban all pass through here and differ only in the request function
    // and the success text.
    auto fail = detail::orNoop(onError);
    if (detail::isBlankId(UID)) return fail(detail::blankUid());
    if (detail::isBlankId(GUID)) return fail(detail::blankGuid());
    request(UID, GUID, detail::confirmationReply(detail::orNoop(onSuccess), fail, std::move(text)));
}

// These four small functions give the ApiConnection calls the one signature that MemberRequest
// needs, uid first and guid second.
void transferRequest(const std::string& uid, const std::string& guid, detail::RestCompletion completion) {
    detail::ApiConnection::transferGroupOwnership(uid, guid, std::move(completion));
}
void kickRequest(const std::string& uid, const std::string& guid, detail::RestCompletion completion) {
    detail::ApiConnection::kickGroupMember(uid, guid, std::move(completion));
}
// The ban and unban calls take the guid first, so the two ids change places here. Both are plain
// strings, and the compiler would not notice a mix-up.
void banRequest(const std::string& uid, const std::string& guid, detail::RestCompletion completion) {
    detail::ApiConnection::banGroupMember(guid, uid, std::move(completion));
}
void unbanRequest(const std::string& uid, const std::string& guid, detail::RestCompletion completion) {
    detail::ApiConnection::unbanGroupMember(guid, uid, std::move(completion));
}

using Scope = PalveroTypes::GroupMemberScopeType;

// The members' uids by scope ("admins", "moderators", "participants"), each list in the members'
// order, and the uids to ban; empty lists are left out.
Json bulkAddBody(const std::vector<std::shared_ptr<GroupMember>>& members,
                 const std::optional<std::vector<std::string>>& bannedUIDs) {
    // Starting from an explicit object makes a body without entries serialize as {} and not as
    // null.
    Json body = Json::object();
    for (const auto& member : members) {
        // Null members and members without a uid are skipped without an error; the remaining ones
        // are still sent.
        if (!member || !member->uid()) continue;
        // No scope, or a number outside the scopes, counts as a participant.
        const auto scope =
            member->isScopeSet() ? enumFromRaw<Scope>(rawValue(member->scope())) : std::nullopt;
        // A missing key starts as null and becomes an array at the first push_back, which is why
        // scopes without members never appear. Admin "a", "b" without a scope and participant "c"
        // give {"admins":["a"],"participants":["b","c"]}.
        body[std::string(pluralKey(scope.value_or(Scope::participant)))].push_back(*member->uid());
    }
    if (bannedUIDs && !bannedUIDs->empty()) body["usersToBan"] = *bannedUIDs;
    return body;
}

// Per uid of one entry of the bulk reply: "success", or the message of the user's error.
void mergeResults(const Json& object, std::string_view key, std::map<std::string, std::string>& results) {
    // An entry that is absent or not an object adds nothing and is no error, since the reply need
    // not carry every scope.
    auto entry = object.find(key);
    if (entry == object.end() || !entry->is_object()) return;
    for (const auto& [uid, outcome] : entry->items()) {
        if (!outcome.is_object()) continue;
        // Only a true boolean counts as success, and it wins over an error beside it. With false
        // or another type the error is looked at next.
        if (auto s = outcome.find("success"); s != outcome.end() && s->is_boolean() && s->get<bool>()) {
            results[uid] = "success";
            continue;
        }
        auto error = outcome.find("error");
        if (error == outcome.end() || !error->is_object()) continue;
        // {"u1":{"success":true},"u2":{"error":{"message":"Not found"}}} gives u1 "success" and u2
        // "Not found". A uid with neither a success nor a text message stays out of the map, so
        // callers cannot expect one result per uid sent.
        if (auto m = error->find("message"); m != error->end() && m->is_string())
            results[uid] = m->get<std::string>();
    }
}

// Accepts JSON whole numbers only: 12 is read, while 12.5 and the string "12" give no value. The
// two count methods treat that differently: one fails, the other leaves the group out.
std::optional<std::int64_t> integerOf(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return std::nullopt;
}

}  // namespace

void Palvero::transferGroupOwnership(const std::string& UID, const std::string& GUID,
                                     const TextCallback& onSuccess, const ErrorCallback& onError) {
    sendMemberChange(transferRequest, UID, GUID, "Group Ownership transferred successfully.", onSuccess,
                     onError);
}

void Palvero::kickGroupMember(const std::string& UID, const std::string& GUID, const TextCallback& onSuccess,
                              const ErrorCallback& onError) {
    sendMemberChange(kickRequest, UID, GUID, "Group member kicked successfully", onSuccess, onError);
}

void Palvero::banGroupMember(const std::string& UID, const std::string& GUID, const TextCallback& onSuccess,
                             const ErrorCallback& onError) {
    sendMemberChange(banRequest, UID, GUID, "Group member banned successfully", onSuccess, onError);
}

void Palvero::unbanGroupMember(const std::string& UID, const std::string& GUID, const TextCallback& onSuccess,
                               const ErrorCallback& onError) {
    sendMemberChange(unbanRequest, UID, GUID, "Group member unbanned successfully.", onSuccess, onError);
}

// Repeats the checks of sendMemberChange in the same order, because the scope is a further
// argument that a plain MemberRequest function pointer cannot carry. The request takes the guid
// before the uid.
void Palvero::updateGroupMemberScope(const std::string& UID, const std::string& GUID,
                                     GroupMemberScopeType scope, const TextCallback& onSuccess,
                                     const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (detail::isBlankId(UID)) return fail(detail::blankUid());
    if (detail::isBlankId(GUID)) return fail(detail::blankGuid());
    detail::ApiConnection::updateGroupMemberScope(
        GUID, UID, scope,
        detail::confirmationReply(detail::orNoop(onSuccess), fail,
                                  "Group member scope changed successfully."));
}

void Palvero::addMembersToGroup(const std::string& guid,
                                const std::vector<std::shared_ptr<GroupMember>>& groupMembers,
                                const std::optional<std::vector<std::string>>& bannedUIDs,
                                const GroupMembersResultCallback& onSuccess, const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (detail::isBlankId(guid)) return fail(detail::blankGuid());
    // A list of uids to ban is enough on its own; the call is refused only when there is neither a
    // member nor a uid to ban.
    if (groupMembers.empty() && (!bannedUIDs || bannedUIDs->empty()))
        return fail(detail::emptyArray("group members"));
    auto completion = [onSuccess = detail::orNoop(onSuccess), fail](std::optional<std::string> data,
                                                                    std::optional<PalveroException> error) {
        DataObject reply = detail::readDataObject(data, error);
        if (!reply.object) return fail(*reply.error);
        std::map<std::string, std::string> results;
        // All results share one map keyed by uid, and a later entry overwrites an earlier one. The
        // bans are merged last, so a uid that was both added and banned reports the outcome of its
        // ban.
        for (Scope scope : allGroupMemberScopes()) mergeResults(*reply.object, pluralKey(scope), results);
        mergeResults(*reply.object, "usersToBan", results);
        // Failures of single users arrive inside this map; onError is kept for a reply that fails
        // as a whole.
        onSuccess(results);
    };
    detail::ApiConnection::addGroupMembers(bulkAddBody(groupMembers, bannedUIDs), guid,
                                           std::move(completion));
}

void Palvero::getOnlineUserCount(const OnlineCountCallback& onSuccess, const ErrorCallback& onError) {
    auto completion = [onSuccess = detail::orNoop(onSuccess), fail = detail::orNoop(onError)](
                          std::optional<std::string> data, std::optional<PalveroException> error) {
        // A service without the count answers "not found": nobody is counted online there.
        if (!data && error && error->errorCode() == "URL_NOT_FOUND") return onSuccess(0);
        DataObject reply = detail::readDataObject(data, error);
        if (!reply.object) return fail(*reply.error);
        auto count = reply.object->find("onlineUsersCount");
        auto value = count == reply.object->end() ? std::nullopt : integerOf(*count);
        // A missing count or one that is not a whole number is an error and is not reported as
        // zero, which would look like a real answer.
        if (!value) return fail(detail::unreadableReply("online user count"));
        onSuccess(*value);
    };
    detail::ApiConnection::getOnlineUserCount(std::move(completion));
}

// The list must not be empty, but the guids in it are passed on without a blank check or trimming.
void Palvero::getOnlineGroupMemberCount(const std::vector<std::string>& guids,
                                        const OnlineGroupCountsCallback& onSuccess,
                                        const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (guids.empty())
        return fail(PalveroException("ERROR_INVALID_GROUPLIST", "Grouplist cannot be null or empty."));
    auto completion = [onSuccess = detail::orNoop(onSuccess), fail](std::optional<std::string> data,
                                                                    std::optional<PalveroException> error) {
        // Here "not found" is a failure, unlike in getOnlineUserCount, and the service's own error
        // is replaced by one with a fixed text.
        if (!data && error && error->errorCode() == "URL_NOT_FOUND")
            return fail(PalveroException("URL_NOT_FOUND", "Not Found"));
        DataObject reply = detail::readDataObject(data, error);
        if (!reply.object) return fail(*reply.error);
        detail::debugLog("online group member counts:", reply.object->dump());
        auto groups = reply.object->find("groups");
        if (groups == reply.object->end() || !groups->is_object())
            return fail(detail::unreadableReply("online member counts"));
        std::map<std::string, std::int64_t> counts;
        // A group whose count is not a whole number is left out and does not fail the call:
        // {"g1":4,"g2":"x"} gives only g1 with 4. A guid missing from the result therefore means
        // unknown, not zero.
        for (const auto& [guid, count] : groups->items())
            if (auto value = integerOf(count)) counts[guid] = *value;
        onSuccess(counts);
    };
    detail::ApiConnection::getOnlineGroupMemberCount(guids, std::move(completion));
}

}  // namespace palvero
