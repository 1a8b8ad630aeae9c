// The logged-in user and its reader.
#include "palvero/model/CurrentUser.hpp"

#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "model/RecordReader.hpp"
#include "model/UserRecords.hpp"

namespace palvero {

// Extends the user with the logged-in session's values: auth token, JWT, jid and password. The
// constructors fill only the inherited profile; the session values come from their setters or from
// currentUserFromJSON. That reader first decodes the whole dictionary into a record and creates
// the user only if this succeeds, then moves the fields across.
CurrentUser::CurrentUser() = default;

CurrentUser::CurrentUser(std::string uid, std::string name) : User(std::move(uid), std::move(name)) {}

CurrentUser::CurrentUser(std::string uid, std::string name, std::string avatar, std::string link,
                         std::string role, const std::map<std::string, std::string>& metadata,
                         UserStatus status, std::string statusMessage, double lastActiveAt,
                         std::vector<std::string> tags)
    : User(std::move(uid), std::move(name), std::move(avatar), std::move(link), std::move(role), metadata,
           status, std::move(statusMessage), lastActiveAt, std::move(tags)) {}

CurrentUser::~CurrentUser() = default;

const std::optional<std::string>& CurrentUser::authToken() const {
    return authToken_;
}
void CurrentUser::setAuthToken(std::optional<std::string> authToken) {
    authToken_ = std::move(authToken);
}
const std::optional<std::string>& CurrentUser::jid() const {
    return jid_;
}
void CurrentUser::setJid(std::optional<std::string> jid) {
    jid_ = std::move(jid);
}
const std::optional<std::string>& CurrentUser::jwt() const {
    return jwt_;
}
void CurrentUser::setJwt(std::optional<std::string> jwt) {
    jwt_ = std::move(jwt);
}
const std::optional<std::string>& CurrentUser::password() const {
    return password_;
}
void CurrentUser::setPassword(std::optional<std::string> password) {
    password_ = std::move(password);
}

// A record that cannot be read gives a failure with the reader's reason; optional fields that are
// missing get defaults instead.
Result<std::shared_ptr<CurrentUser>> CurrentUser::currentUserFromJSON(const Json& dictionary) {
    using R = Result<std::shared_ptr<CurrentUser>>;
    std::string failure;
    auto record = detail::RecordReader::read<detail::PersonCodable>(dictionary, &failure);
    if (!record) return R::failure(detail::exceptionFromError(failure));

    auto user = std::make_shared<CurrentUser>();
    // The record is local and used up here, so its texts are moved, not copied.
    user->setUid(std::move(record->uid));
    user->setName(std::move(record->name));
    user->setAvatar(std::move(record->avatar));
    user->setLink(std::move(record->link));
    user->setRole(std::move(record->role));
    user->setStatusMessage(std::move(record->statusMessage));
    user->setStatus(detail::userStatusFromServiceText(record->status));
    user->setLastActiveAt(record->lastActiveAt.value_or(0));
    // Metadata is taken from the dictionary itself, not the record, and only when it is an object;
    // otherwise the user's metadata is left alone.
    if (auto it = dictionary.find("metadata"); it != dictionary.end() && it->is_object())
        user->setMetadata(*it);
    if (record->tags)
        detail::debugLog("tagstags", Json(*record->tags));
    else
        detail::debugLog("tagstags", "nil");
    // Missing tags become an empty list. The tags are copied from the record, after being logged.
    user->setTags(record->tags.value_or(std::vector<std::string>{}));
    user->authToken_ = std::move(record->authToken);
    user->jwt_ = std::move(record->jwt);
    // The jid and the password both come from this one entry, as its identity and secret. Without
    // it neither is set, even when the tokens above are present.
    if (record->webSocketChannels) {
        user->jid_ = std::move(record->webSocketChannels->identity);
        user->password_ = std::move(record->webSocketChannels->secret);
    }
    return R::success(std::move(user));
}

}  // namespace palvero
