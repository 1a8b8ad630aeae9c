// The group entity, its request body, debug text and readers.
#include "palvero/model/Group.hpp"

#include "model/DebugText.hpp"
#include "model/GroupRecords.hpp"
#include "model/JsonHelpers.hpp"
#include "model/RecordReader.hpp"

namespace palvero {

// Holds a group's fields, writes them as a request body or debug text, and builds groups from JSON
// in several shapes. readGroup() takes a plain group dictionary, groupFromReplyValue() a reply
// shaped as CreatedGroup or JoinedGroup, and groupFromReplyData() parses raw text before handing
// it to the latter. Each reader starts from a default Group and fills it through the setters, so a
// field that is not set keeps its default. When a record cannot be read, the error text is turned
// into an exception and returned as a failure.
Group::Group() = default;

Group::Group(std::string guid, std::string name, GroupType groupType, std::optional<std::string> password)
    : guid_(std::move(guid)), name_(std::move(name)), groupType_(groupType), password_(std::move(password)) {}

// Delegates to the shorter constructor, then sets icon and description. Both always hold a value
// afterwards, even when empty, so requestBody() writes them as "" rather than leaving them out.
Group::Group(std::string guid, std::string name, GroupType groupType, std::optional<std::string> password,
             std::string icon, std::string description)
    : Group(std::move(guid), std::move(name), groupType, std::move(password)) {
    icon_ = std::move(icon);
    groupDescription_ = std::move(description);
}

Group::~Group() = default;

const std::string& Group::guid() const {
    return guid_;
}
void Group::setGuid(std::string guid) {
    guid_ = std::move(guid);
}
const std::optional<std::string>& Group::name() const {
    return name_;
}
void Group::setName(std::optional<std::string> name) {
    name_ = std::move(name);
}
const std::optional<std::string>& Group::icon() const {
    return icon_;
}
void Group::setIcon(std::optional<std::string> icon) {
    icon_ = std::move(icon);
}
const std::optional<std::string>& Group::groupDescription() const {
    return groupDescription_;
}
void Group::setGroupDescription(std::optional<std::string> description) {
    groupDescription_ = std::move(description);
}
const std::optional<std::string>& Group::owner() const {
    return owner_;
}
void Group::setOwner(std::optional<std::string> owner) {
    owner_ = std::move(owner);
}
std::optional<Group::GroupType> Group::groupType() const {
    return groupType_;
}
void Group::setGroupType(GroupType groupType) {
    groupType_ = groupType;
}
const std::optional<std::string>& Group::password() const {
    return password_;
}
void Group::setPassword(std::optional<std::string> password) {
    password_ = std::move(password);
}
const std::optional<Json>& Group::metadata() const {
    return metadata_;
}
void Group::setMetadata(std::optional<Json> metadata) {
    // Anything but a JSON object is dropped, so a list or a plain text clears the metadata instead
    // of being stored.
    if (metadata && !metadata->is_object()) metadata.reset();
    metadata_ = std::move(metadata);
}
std::int64_t Group::createdAt() const {
    return createdAt_;
}
void Group::setCreatedAt(std::int64_t createdAt) {
    createdAt_ = createdAt;
}
std::int64_t Group::updatedAt() const {
    return updatedAt_;
}
void Group::setUpdatedAt(std::int64_t updatedAt) {
    updatedAt_ = updatedAt;
}
std::int64_t Group::joinedAt() const {
    return joinedAt_;
}
void Group::setJoinedAt(std::int64_t joinedAt) {
    joinedAt_ = joinedAt;
}
Group::GroupMemberScopeType Group::scope() const {
    return scope_;
}
void Group::setScope(GroupMemberScopeType scope) {
    scope_ = scope;
}
bool Group::hasJoined() const {
    return hasJoined_;
}
void Group::setHasJoined(bool hasJoined) {
    hasJoined_ = hasJoined;
}
std::int64_t Group::membersCount() const {
    return membersCount_;
}
void Group::setMembersCount(std::int64_t membersCount) {
    membersCount_ = membersCount;
}
const std::vector<std::string>& Group::tags() const {
    return tags_;
}
void Group::setTags(std::vector<std::string> tags) {
    tags_ = std::move(tags);
}

// Writes an optional field whenever it holds a value, an empty text included. The joined flag,
// scope, join time and member count are not part of the body.
Json Group::requestBody() const {
    Json body = Json::object();
    body["guid"] = guid();
    if (name()) body["name"] = *name();
    if (icon()) body["icon"] = *icon();
    if (groupDescription()) body["description"] = *groupDescription();
    // The owner travels under the key "createdBy", not "owner".
    if (owner()) body["createdBy"] = *owner();
    if (auto type = groupType()) body["type"] = toString(*type);
    if (password()) body["password"] = *password();
    if (metadata()) body["metadata"] = *metadata();
    // 0 stands for "no time set" here and in the next line, so a zero time is left out.
    if (createdAt() != 0) body["createdAt"] = createdAt();
    if (updatedAt() != 0) body["updatedAt"] = updatedAt();
    // An empty list is left out, so the body looks the same whether tags were cleared or never
    // set.
    if (!tags().empty()) body["tags"] = tags();
    return body;
}

// Renders one labelled line per field. The password, scope and join time are not printed.
std::string Group::stringValue() const {
    std::string s = " Group { \n ";
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending = "\n") {
        s.append("\t ").append(label).append(" = ").append(value).append(ending);
    };
    const auto type = groupType();
    line("guid", guid(), " ,\n");
    line("name", name().value_or(""), " ,\n");
    line("groupType", type ? toString(*type) : std::string_view());
    line("icon", icon().value_or(""));
    line("groupDescription", groupDescription().value_or(""));
    line("hasjoined", hasJoined() ? "true" : "false");
    line("owner", owner().value_or(""));
    line("updatedAt", std::to_string(updatedAt()));
    line("createdAt", std::to_string(createdAt()));
    // Absent metadata prints as "nil"; debugDictionary() would print "{}", the same as for an
    // empty object.
    line("metadata", metadata() ? detail::debugJson(*metadata()) : std::string("nil"));
    line("membersCount", std::to_string(membersCount()));
    line("tags", detail::debugTexts(tags()));
    s.append("}");
    return s;
}

Result<std::shared_ptr<Group>> Group::groupFromJSON(const Json* dictionary) {
    return detail::readGroup(dictionary ? detail::JsonView(*dictionary) : detail::JsonView());
}

Result<std::shared_ptr<Group>> detail::readGroup(JsonView dictionary) {
    using R = Result<std::shared_ptr<Group>>;
    auto group = std::make_shared<Group>();
    // No dictionary is not an error: the caller gets a success with a default group.
    if (!dictionary.present()) return R::success(std::move(group));
    std::string failure;
    auto record = detail::RecordReader::read<detail::GGroup>(dictionary, &failure);
    if (!record) return R::failure(detail::exceptionFromError(failure));
    group->setGuid(record->guid.value_or(""));
    // A missing name is stored as an empty text, not as no value, so a later requestBody()
    // contains "name": "".
    group->setName(record->name.value_or(""));
    group->setCreatedAt(record->createdAt.value_or(0));
    if (record->type) {
        // A type text that groupTypeFromServiceText() does not recognise is ignored, and the group
        // keeps its default type; the scope below is handled the same way.
        if (auto type = detail::groupTypeFromServiceText(*record->type)) group->setGroupType(*type);
    }
    // Moved straight from the record, so an absent icon stays absent, unlike the guid and name
    // above. Description and owner follow the same rule.
    group->setIcon(std::move(record->icon));
    group->setGroupDescription(std::move(record->description));
    group->setOwner(std::move(record->owner));
    group->setHasJoined(record->hasJoined.value_or(false));
    group->setTags(record->tags.value_or(std::vector<std::string>{}));
    if (record->scope) {
        if (auto scope = detail::memberScopeFromServiceText(*record->scope)) group->setScope(*scope);
    }
    group->setJoinedAt(record->joinedAt.value_or(0));
    group->setMembersCount(record->membersCount.value_or(0));
    // Metadata is taken from the dictionary itself rather than from the record, and the setter is
    // skipped when no such object is found.
    if (JsonView metadata = dictionary.objectMember("metadata"); metadata.present())
        group->setMetadata(metadata.toJson());
    return R::success(std::move(group));
}

Result<std::shared_ptr<Group>> Group::groupFromJSON(const std::optional<Json>& dictionary) {
    // The pointer refers into the caller's optional and is used only during this call; an empty
    // optional becomes a null pointer and so a default group.
    return groupFromJSON(dictionary ? &*dictionary : nullptr);
}

Result<std::shared_ptr<Group>> Group::groupFromReplyValue(const Json& data, bool created) {
    using R = Result<std::shared_ptr<Group>>;
    auto group = std::make_shared<Group>();
    std::string failure;
    // The flag picks the record type, and the two shapes are not tried in turn: a reply read with
    // the wrong flag is checked against the wrong record.
    if (created) {
        auto record = detail::RecordReader::read<detail::CreatedGroup>(data, &failure);
        if (!record) return R::failure(detail::exceptionFromError(failure));
        // A reference into the record, whose strings are moved out below; the record must not be
        // read again for those fields.
        auto& c = record->created;
        group->setGuid(std::move(c.guid));
        group->setName(std::move(c.name));
        group->setCreatedAt(c.createdAt);
        if (auto type = detail::groupTypeFromServiceText(c.type)) group->setGroupType(*type);
        group->setIcon(std::move(c.icon));
        group->setGroupDescription(std::move(c.description));
        return R::success(std::move(group));
    }
    auto record = detail::RecordReader::read<detail::JoinedGroup>(data, &failure);
    if (!record) return R::failure(detail::exceptionFromError(failure));
    // A reply without entities or without dataFor counts as success and returns a default group,
    // so a success alone does not prove that a guid was read. The check also has to precede the
    // dereferences in the next line.
    if (!record->data.entities || !record->data.entities->dataFor) return R::success(std::move(group));
    auto& e = record->data.entities->dataFor->entity;
    // Here each field is set only when present. A missing name is therefore left alone, where
    // readGroup() would store an empty text.
    if (e.guid) group->setGuid(std::move(*e.guid));
    if (e.name) group->setName(std::move(e.name));
    if (e.owner) group->setOwner(std::move(e.owner));
    if (e.type) {
        if (auto type = detail::groupTypeFromServiceText(*e.type)) group->setGroupType(*type);
    }
    if (e.createdAt) group->setCreatedAt(*e.createdAt);
    if (e.groupDescription) group->setGroupDescription(std::move(e.groupDescription));
    return R::success(std::move(group));
}

Result<std::shared_ptr<Group>> Group::groupFromReplyData(std::string_view jsonText, bool created) {
    std::string failure;
    auto parsed = detail::parseJsonText(jsonText, &failure);
    // Text that is not valid JSON ends here as a failure carrying the parser's message, before any
    // record is read.
    if (!parsed) return Result<std::shared_ptr<Group>>::failure(detail::exceptionFromError(failure));
    return groupFromReplyValue(*parsed, created);
}

}  // namespace palvero
