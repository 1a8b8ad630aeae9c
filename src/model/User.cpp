// The user entity, its request body, frame dictionary, debug text and reader.
#include "palvero/model/User.hpp"

#include <cmath>

#include "model/DebugText.hpp"
#include "model/JsonHelpers.hpp"
#include "model/RecordReader.hpp"
#include "model/UserRecords.hpp"

namespace palvero {

// Holds a user's fields and converts them to and from JSON. Reading goes from userFromJSON through
// the strict PersonCodable record to makeUser, which fills a new User through the setters. Writing
// has two forms: requestBody describes this user for a request, and userDictionary describes the
// user passed to it, with status and last active time added. Unset optional fields are mostly left
// out of the JSON, and stringValue prints them as empty text.
User::User() = default;

User::User(std::string uid, std::string name) : uid_(std::move(uid)), name_(std::move(name)) {}

// lastActiveAt is rounded just as setLastActiveAt does, so 12.6 is stored as 13 whichever way it
// arrives.
User::User(std::string uid, std::string name, std::string avatar, std::string link, std::string role,
           const std::map<std::string, std::string>& metadata, UserStatus status, std::string statusMessage,
           double lastActiveAt, std::vector<std::string> tags)
    : uid_(std::move(uid)),
      name_(std::move(name)),
      avatar_(std::move(avatar)),
      link_(std::move(link)),
      role_(std::move(role)),
      metadata_(Json::object()),
      status_(status),
      statusMessage_(std::move(statusMessage)),
      lastActiveAt_(std::round(lastActiveAt)),
      tags_(std::move(tags)) {
    // metadata_ already holds an empty object at this point, which makes the dereference valid. An
    // empty map therefore still leaves metadata present, and requestBody then sends it as {}.
    for (const auto& [key, value] : metadata) (*metadata_)[key] = value;
}

User::~User() = default;

const std::optional<std::string>& User::uid() const {
    return uid_;
}
void User::setUid(std::optional<std::string> uid) {
    uid_ = std::move(uid);
}
const std::optional<std::string>& User::name() const {
    return name_;
}
void User::setName(std::optional<std::string> name) {
    name_ = std::move(name);
}
const std::optional<std::string>& User::avatar() const {
    return avatar_;
}
void User::setAvatar(std::optional<std::string> avatar) {
    avatar_ = std::move(avatar);
}
const std::optional<std::string>& User::link() const {
    return link_;
}
void User::setLink(std::optional<std::string> link) {
    link_ = std::move(link);
}
const std::optional<std::string>& User::role() const {
    return role_;
}
void User::setRole(std::optional<std::string> role) {
    role_ = std::move(role);
}
const std::optional<Json>& User::metadata() const {
    return metadata_;
}
void User::setMetadata(std::optional<Json> metadata) {
    // Metadata is either unset or a JSON object. An array, string or null passed here clears the
    // stored value instead of being kept.
    if (metadata && !metadata->is_object()) metadata.reset();
    metadata_ = std::move(metadata);
}
User::UserStatus User::status() const {
    // A status that was never set reads as offline, so callers cannot tell the two apart through
    // this getter.
    return status_.value_or(UserStatus::offline);
}
void User::setStatus(UserStatus status) {
    status_ = status;
}
const std::optional<std::string>& User::statusMessage() const {
    return statusMessage_;
}
void User::setStatusMessage(std::optional<std::string> statusMessage) {
    statusMessage_ = std::move(statusMessage);
}
double User::lastActiveAt() const {
    return lastActiveAt_;
}
void User::setLastActiveAt(double lastActiveAt) {
    // Rounds to a whole number, halves away from zero: 12.5 becomes 13.
    lastActiveAt_ = std::round(lastActiveAt);
}
bool User::hasBlockedMe() const {
    return hasBlockedMe_;
}
void User::setHasBlockedMe(bool hasBlockedMe) {
    hasBlockedMe_ = hasBlockedMe;
}
bool User::blockedByMe() const {
    return blockedByMe_;
}
void User::setBlockedByMe(bool blockedByMe) {
    blockedByMe_ = blockedByMe;
}
const std::vector<std::string>& User::tags() const {
    return tags_;
}
void User::setTags(std::vector<std::string> tags) {
    tags_ = std::move(tags);
}

// Sends the fields that are set, even when they hold an empty string, so an avatar set to "" goes
// out as "". Status, last active time and the two block flags are not part of the body.
Json User::requestBody() const {
    Json body = Json::object();
    // The update of the logged-in user may pass a user without uid; it goes out as "" rather than
    // leaving the body's one unconditional member out.
    body["uid"] = uid().value_or("");
    if (name()) body["name"] = *name();
    if (avatar()) body["avatar"] = *avatar();
    if (link()) body["link"] = *link();
    if (role()) body["role"] = *role();
    if (metadata()) body["metadata"] = *metadata();
    if (statusMessage()) body["statusMessage"] = *statusMessage();
    // An empty tag list is left out, so this body cannot express the removal of all tags.
    if (!tags().empty()) body["tags"] = tags();
    return body;
}

// Describes the user passed in, not the object it is called on; a null pointer gives an empty
// object.
Json User::userDictionary(const User* user) const {
    Json out = Json::object();
    if (!user) return out;
    // Unlike requestBody, this drops strings that are empty as well as those that are unset.
    auto putNonEmpty = [&out](std::string_view key, const std::optional<std::string>& v) {
        if (v && !v->empty()) out[std::string(key)] = *v;
    };
    // uid and name bypass the helper, so both keys are present even when the values are empty.
    out["uid"] = user->uid().value_or("");
    out["name"] = user->name().value_or("");
    putNonEmpty("avatar", user->avatar());
    putNonEmpty("link", user->link());
    putNonEmpty("role", user->role());
    if (user->metadata()) out["metadata"] = *user->metadata();
    out["status"] = toString(user->status());
    putNonEmpty("statusMessage", user->statusMessage());
    if (!user->tags().empty()) out["tags"] = user->tags();
    out["lastActiveAt"] = user->lastActiveAt();
    return out;
}

// Unset strings print as empty text, so this output does not show whether a field was unset or set
// to "".
std::string User::stringValue() const {
    using namespace detail;
    std::string s = "User { \n ";
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending) {
        s.append("\t ").append(label).append(" = ").append(value).append(ending);
    };
    line("uid", uid().value_or(""), ",\n");
    line("name", name().value_or(""), ",\n");
    line("avatar", avatar().value_or(""), ",\n");
    line("link", link().value_or(""), ",\n");
    line("role", role().value_or(""), ",\n");
    line("status", toString(status()), ",\n");
    line("statusMessage", statusMessage().value_or(""), ",\n");
    line("lastActiveAt", debugNumber(lastActiveAt()), ",\n");
    line("hasBlockedMe", hasBlockedMe() ? "true" : "false", ",\n");
    line("blockedByMe", blockedByMe() ? "true" : "false", ",\n");
    line("metadata", debugDictionary(metadata()), "\n");
    line("tags", debugTexts(tags()), "\n");
    s.append("}");
    return s;
}

Result<std::shared_ptr<User>> User::userFromJSON(const Json* dictionary) {
    using R = Result<std::shared_ptr<User>>;
    // No dictionary counts as success and yields a default user; only a dictionary that fails to
    // read as a record gives an error.
    if (!dictionary) return R::success(std::make_shared<User>());
    std::string failure;
    std::optional<detail::PersonCodable> record =
        detail::RecordReader::read<detail::PersonCodable>(*dictionary, &failure);
    // The failure text names the first bad key, and no partly filled user is returned.
    if (!record) return R::failure(detail::exceptionFromError(failure));
    // The dictionary goes along with the record because makeUser takes the metadata from it
    // directly.
    return R::success(detail::makeUser(std::move(*record), *dictionary));
}

// Moves the strings and tags out of the record, so the caller must not use them afterwards. Going
// through the setters applies their rules, such as the rounding of lastActiveAt.
std::shared_ptr<User> detail::makeUser(PersonCodable&& record, const Json& dictionary) {
    auto user = std::make_shared<User>();
    user->setUid(std::move(record.uid));
    user->setName(std::move(record.name));
    user->setAvatar(std::move(record.avatar));
    user->setLink(std::move(record.link));
    user->setRole(std::move(record.role));
    user->setStatusMessage(std::move(record.statusMessage));
    user->setStatus(userStatusFromServiceText(record.status));
    // Absent values fall back to defaults: 0 here, false for the block flags and an empty list for
    // the tags.
    user->setLastActiveAt(record.lastActiveAt.value_or(0));
    user->setHasBlockedMe(record.hasBlockedMe.value_or(false));
    user->setBlockedByMe(record.blockedByMe.value_or(false));
    user->setTags(std::move(record.tags).value_or(std::vector<std::string>{}));
    // Metadata that is missing or not an object leaves the user's metadata unset and does not fail
    // the read.
    if (auto it = dictionary.find("metadata"); it != dictionary.end() && it->is_object())
        user->setMetadata(*it);
    return user;
}

Result<std::shared_ptr<User>> User::userFromJSON(const std::optional<Json>& dictionary) {
    // An empty optional becomes a null pointer and so yields a default user.
    return userFromJSON(dictionary ? &*dictionary : nullptr);
}

}  // namespace palvero
