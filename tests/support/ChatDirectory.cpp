// The loopback chat service's users, blocks, groups and members.
#include "support/ChatDirectory.hpp"

namespace palvero::test {

namespace {

// Answers the chat service's REST requests for users, blocks, groups, members and online counts
// from maps kept in memory, and lets a test read those maps back. answer() splits the path and
// hands the request to users(), groups() or onlineCounts(); groups() passes member requests to the
// private members(), which may go on to bulkAdd(). An unserved request yields no value, so the
// caller can try other routes. One non-recursive mutex guards the maps: the three handlers under
// answer() and the public readers lock it, while groupFor(), the private members() and bulkAdd()
// run with it held and must not lock again.
Json dataReply(const Json& data) {
    return Json{{"data", data}};
}

// Wraps the data itself, so callers pass the bare object and must not add a "data" level of their
// own.
ScriptedResponse ok(const Json& data) {
    return ScriptedResponse::json(200, dataReply(data));
}

// Splits a path at its slashes, starting after the leading one: "/groups/g1/members" gives
// "groups", "g1", "members". An empty path gives no parts, and a trailing slash adds an empty last
// part, which changes the part count the handlers choose by.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The parse is told not to throw, so an empty or malformed body yields a discarded value, which
// becomes an empty object here. Handlers can therefore call value(), contains() and items() on the
// result without checking its kind first.
Json bodyOf(const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    return body.is_object() ? body : Json::object();
}

ScriptedResponse notFound(const std::string& guid) {
    return ScriptedResponse::errorEnvelope(404, "ERR_GUID_NOT_FOUND",
                                           "The group " + guid + " does not exist.");
}

ScriptedResponse notLoggedIn() {
    return ScriptedResponse::errorEnvelope(401, "AUTH_ERR_AUTH_TOKEN_NOT_FOUND",
                                           "The auth token is not valid.");
}

// "admins" -> "admin", ...
std::string scopeOfKey(const std::string& key) {
    // Drops the last character, so the key must not be empty; bulkAdd() passes only its three
    // fixed plural keys.
    return key.substr(0, key.size() - 1);
}

}  // namespace

std::optional<ScriptedResponse> ChatDirectory::answer(const RecordedRequest& request, const std::string& path,
                                                      const std::string& uid) {
    // Matched on the whole path before the split, because its first part, "api", is none of the
    // names tested below.
    if (path == "/api/v1/online-members" && request.method == "POST") return onlineCounts(request);
    const auto parts = segments(path);
    if (parts.empty()) return std::nullopt;
    if (parts[0] == "users" || parts[0] == "blockedusers" || parts[0] == "me")
        return users(request, parts, uid);
    if (parts[0] == "groups") return groups(request, parts, uid);
    return std::nullopt;
}

// Serves "/me", "/blockedusers" and "/users". It takes the lock itself, so answer() must not hold
// it when calling.
std::optional<ScriptedResponse> ChatDirectory::users(const RecordedRequest& request,
                                                     const std::vector<std::string>& parts,
                                                     const std::string& uid) {
    const Json body = bodyOf(request);
    std::lock_guard lock(mutex_);
    // The logged-in user's own update; a "/me" login carries no user body and is not ours.
    if (parts[0] == "me") {
        // Handing back no value for a body without "uid" is what lets a login, also a PUT on
        // "/me", reach the login route of ChatService::handle().
        if (request.method != "PUT" || !body.contains("uid") || parts.size() != 1) return std::nullopt;
        if (uid.empty()) return notLoggedIn();
        // operator[] inserts a null entry for an unknown uid, and that null marks the user as new:
        // the defaults are filled in first and the body's fields then overwrite them. The "uid"
        // field is skipped because it has to stay equal to the map key.
        Json& user = users_[uid];
        if (user.is_null()) user = {{"uid", uid}, {"name", "User " + uid}, {"status", "online"}};
        for (const auto& [key, value] : body.items())
            if (key != "uid") user[key] = value;
        return ok(user);
    }
    if (parts[0] == "blockedusers") {
        if (uid.empty()) return notLoggedIn();
        // Starts as an object, so an empty uid list is answered with {} and not null.
        Json result = Json::object();
        for (const auto& blocked : body.value("blockedUids", Json::array())) {
            const std::string other = blocked.get<std::string>();
            // POST blocks and any other method unblocks. Both are set operations, so repeating one
            // changes nothing and still reports success.
            if (request.method == "POST")
                blocked_[uid].insert(other);
            else
                blocked_[uid].erase(other);
            result[other] = {{"success", true}};
        }
        return ok(result);
    }
    // "/users" and "/users/<uid>".
    if (request.method == "GET" && parts.size() == 2) {
        if (uid.empty()) return notLoggedIn();
        auto it = users_.find(parts[1]);
        // An unknown user is answered with a made-up record that is not stored, so user() still
        // returns null for that uid afterwards.
        return ok(it != users_.end() ? it->second : Json{{"uid", parts[1]}, {"name", "User " + parts[1]}});
    }
    // POST "/users" creates and PUT "/users/<uid>" updates. Longer paths such as
    // "/users/u1/auth_tokens" have three parts and fall through to the caller.
    if ((request.method == "POST" && parts.size() == 1) || (request.method == "PUT" && parts.size() == 2)) {
        // A missing header is an empty optional, which compares unequal to the key and is refused
        // like a wrong one.
        if (request.header("apiKey") != apiKey_)
            return ScriptedResponse::errorEnvelope(401, "ERR_APIKEY_NOT_FOUND", "The API key is not valid.");
        const std::string target = parts.size() == 2 ? parts[1] : body.value("uid", "");
        if (request.method == "POST" && users_.contains(target))
            return ScriptedResponse::errorEnvelope(400, "ERR_UID_ALREADY_EXISTS", "The user exists already.");
        // A PUT for an unknown uid creates the user. The "offline" status is only a starting
        // value, since a "status" in the body replaces it in the loop below.
        Json& user = users_[target];
        if (user.is_null()) user = {{"uid", target}, {"status", "offline"}};
        for (const auto& [key, value] : body.items())
            if (key != "uid") user[key] = value;
        return ok(user);
    }
    return std::nullopt;
}

// Works on a copy of the stored group, so the password is removed from the answer while the stored
// one stays for the check on joining. The group must exist, as at() throws otherwise. "scope" is
// added only for a member; someone who has just left gets hasJoined false and no scope.
Json ChatDirectory::groupFor(const std::string& guid, const std::string& uid) const {
    Json group = groups_.at(guid);
    group.erase("password");
    auto members = members_.find(guid);
    const bool joined = members != members_.end() && members->second.contains(uid);
    group["hasJoined"] = joined;
    group["membersCount"] = members == members_.end() ? 0 : members->second.size();
    if (joined) group["scope"] = members->second.at(uid);
    return group;
}

// Chooses by the number of path parts: one for creating, two for the group itself, three or more
// for what lies below it. The login check comes before the lookup, so a request without a user
// gets 401 even for an unknown group.
std::optional<ScriptedResponse> ChatDirectory::groups(const RecordedRequest& request,
                                                      const std::vector<std::string>& parts,
                                                      const std::string& uid) {
    const std::string& method = request.method;
    // Ownership transfer needs no login on this service, like the library assumes.
    const bool isTransfer = parts.size() == 3 && parts[2] == "owner" && method == "PATCH";
    if (uid.empty() && !isTransfer) return notLoggedIn();
    const Json body = bodyOf(request);
    std::lock_guard lock(mutex_);
    if (parts.size() == 1) {
        if (method != "POST") return std::nullopt;
        const std::string guid = body.value("guid", "");
        if (groups_.contains(guid))
            return ScriptedResponse::errorEnvelope(400, "ERR_GUID_ALREADY_EXISTS",
                                                   "The group exists already.");
        // The body is stored whole, then "owner" and "createdAt" are set over whatever the client
        // sent for them.
        Json group = body;
        group["owner"] = uid;
        group["createdAt"] = 1700000000;
        groups_[guid] = group;
        // The creator has to be a member before groupFor() runs, or the answer would say hasJoined
        // false and count no members.
        members_[guid][uid] = "admin";
        return ok(groupFor(guid, uid));
    }
    const std::string guid = parts[1];
    // From here on the group exists, which groupFor() and members() rely on.
    if (!groups_.contains(guid)) return notFound(guid);
    if (parts.size() == 2) {
        if (method == "GET") return ok(groupFor(guid, uid));
        if (method == "PUT") {
            // Changes only the fields that were sent. "guid" is skipped because it is the key of
            // the group in all the maps.
            for (const auto& [key, value] : body.items())
                if (key != "guid") groups_[guid][key] = value;
            return ok(groupFor(guid, uid));
        }
        if (method == "DELETE") {
            groups_.erase(guid);
            members_.erase(guid);
            return ok({{"success", true}, {"message", "Group " + guid + " deleted."}});
        }
        return std::nullopt;
    }
    if (parts[2] == "owner" && parts.size() == 3 && method == "PATCH") {
        // Only the stored "owner" field changes; the scopes in members_ stay as they are.
        groups_[guid]["owner"] = body.value("owner", "");
        return ok({{"success", true}});
    }
    if (parts[2] == "bannedusers" && parts.size() == 4) {
        if (method == "POST") {
            // A ban also ends the membership, while lifting the ban only clears the mark: the user
            // has to join or be added again.
            banned_[guid].insert(parts[3]);
            members_[guid].erase(parts[3]);
        } else if (method == "DELETE") {
            banned_[guid].erase(parts[3]);
        } else {
            return std::nullopt;
        }
        return ok({{"success", true}});
    }
    if (parts[2] == "members") return members(request, guid, parts, uid);
    return std::nullopt;
}

// Called with the lock held.
ScriptedResponse ChatDirectory::members(const RecordedRequest& request, const std::string& guid,
                                        const std::vector<std::string>& parts, const std::string& uid) {
    const std::string& method = request.method;
    const Json body = bodyOf(request);
    // A reference into the map, so the changes below are stored directly and groupFor() sees them
    // at once.
    auto& members = members_[guid];
    if (parts.size() == 4) {
        if (!members.contains(parts[3]))
            return ScriptedResponse::errorEnvelope(404, "ERR_NOT_A_MEMBER", parts[3] + " is not a member.");
        if (method == "PUT") members[parts[3]] = body.value("scope", "participant");
        if (method == "DELETE") members.erase(parts[3]);
        return ok({{"success", true}});
    }
    if (method == "PUT") return bulkAdd(guid, body);
    if (method == "DELETE") {
        // The user is removed before the answer is built, so the group comes back with hasJoined
        // false and the lowered count.
        members.erase(uid);
        return ok(groupFor(guid, uid));
    }
    // A join.
    if (members.contains(uid))
        return ScriptedResponse::errorEnvelope(400, "ERR_ALREADY_JOINED", "You are a member already.");
    const Json& stored = groups_[guid];
    // A request without a password compares as an empty string, so it fails against a stored
    // password that is not empty.
    if (stored.value("type", "") == "password" && body.value("password", "") != stored.value("password", ""))
        return ScriptedResponse::errorEnvelope(403, "ERR_WRONG_GROUP_PASS", "The password is not right.");
    members[uid] = "participant";
    Json group = groupFor(guid, uid);
    if (!joinAnswersWithAction_) return ok(group);
    // With the outer "data" added by ok(), the group sits at data.data.entities.for.entity here,
    // against plain data in the other form.
    return ok(
        {{"id", "9001"},
         {"category", "action"},
         {"type", "groupMember"},
         {"data",
          {{"action", "joined"}, {"entities", {{"for", {{"entity", group}, {"entityType", "group"}}}}}}}});
}

// Called with the lock held. A user who is a member already, or banned, is not added.
ScriptedResponse ChatDirectory::bulkAdd(const std::string& guid, const Json& body) {
    auto& members = members_[guid];
    Json result = Json::object();
    // The order matters for a uid listed twice: named under both "admins" and "participants", it
    // becomes an admin and the second entry reports ERR_ALREADY_JOINED.
    for (const char* key : {"admins", "moderators", "participants"}) {
        for (const auto& entry : body.value(key, Json::array())) {
            const std::string uid = entry.get<std::string>();
            if (members.contains(uid) || banned_[guid].contains(uid)) {
                result[key][uid] = {
                    {"success", false},
                    {"error", {{"code", "ERR_ALREADY_JOINED"}, {"message", uid + " is a member already."}}}};
                continue;
            }
            members[uid] = scopeOfKey(key);
            result[key][uid] = {{"success", true}};
        }
    }
    // Runs after the adding, so a uid that is both added and banned in one request ends up banned
    // and not a member.
    for (const auto& entry : body.value("usersToBan", Json::array())) {
        const std::string uid = entry.get<std::string>();
        banned_[guid].insert(uid);
        members.erase(uid);
        result["usersToBan"][uid] = {{"success", true}};
    }
    return ok(result);
}

ScriptedResponse ChatDirectory::onlineCounts(const RecordedRequest& request) {
    // Checks for the "jwt-" prefix of the token that ChatService hands out at login, not for the
    // REST auth token. A missing header counts as empty and is refused.
    if (!request.header("authorization").value_or("").starts_with("jwt-"))
        return ScriptedResponse::errorEnvelope(401, "ERR_NO_AUTH", "The realtime token is missing.");
    const Json body = bodyOf(request);
    std::lock_guard lock(mutex_);
    // Every member of some group counts as online.
    if (!body.contains("groups")) {
        // A set, so a user in several groups counts once: g1 with a and b plus g2 with b and c
        // gives 3.
        std::set<std::string> online;
        for (const auto& [guid, members] : members_)
            for (const auto& [uid, scope] : members) online.insert(uid);
        return ok({{"onlineUsersCount", online.size()}});
    }
    Json counts = Json::object();
    for (const auto& guid : body["groups"]) {
        auto it = members_.find(guid.get<std::string>());
        // An unknown group is reported with 0 rather than left out.
        counts[guid.get<std::string>()] = it == members_.end() ? 0 : it->second.size();
    }
    return ok({{"groups", counts}});
}

void ChatDirectory::setJoinAnswersWithAction(bool on) {
    std::lock_guard lock(mutex_);
    joinAnswersWithAction_ = on;
}

Json ChatDirectory::user(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    auto it = users_.find(uid);
    return it == users_.end() ? Json() : it->second;
}

// Returns the record as stored, password included, unlike the answers built by groupFor().
Json ChatDirectory::group(const std::string& guid) const {
    std::lock_guard lock(mutex_);
    auto it = groups_.find(guid);
    return it == groups_.end() ? Json() : it->second;
}

// Returns a copy made under the lock, so a test can walk it while requests go on changing the
// directory.
std::map<std::string, std::string> ChatDirectory::members(const std::string& guid) const {
    std::lock_guard lock(mutex_);
    auto it = members_.find(guid);
    return it == members_.end() ? std::map<std::string, std::string>{} : it->second;
}

std::set<std::string> ChatDirectory::banned(const std::string& guid) const {
    std::lock_guard lock(mutex_);
    auto it = banned_.find(guid);
    return it == banned_.end() ? std::set<std::string>{} : it->second;
}

std::set<std::string> ChatDirectory::blockedBy(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    auto it = blocked_.find(uid);
    return it == blocked_.end() ? std::set<std::string>{} : it->second;
}

}  // namespace palvero::test
