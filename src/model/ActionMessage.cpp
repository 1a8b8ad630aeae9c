// The action message: constructors, debug text, its reader, the subject reader and the sentence builder.
#include "palvero/model/ActionMessage.hpp"

#include "model/DebugText.hpp"
#include "model/EnumTexts.hpp"
#include "model/GroupRecords.hpp"
#include "model/UserRecords.hpp"
#include "model/MessageBody.hpp"
#include "model/MessageFactory.hpp"
#include "model/MessageReading.hpp"
#include "palvero/model/Group.hpp"

namespace palvero {

// The category is set in the body of both constructors, since neither passes one to BaseMessage.
// Readers rely on it to tell an action message from the other kinds.
ActionMessage::ActionMessage() {
    setMessageCategory(MessageCategory::action);
}

ActionMessage::ActionMessage(std::string receiverUid, MessageType messageType, ReceiverType receiverType)
    : BaseMessage(std::move(receiverUid), messageType, receiverType) {
    setMessageCategory(MessageCategory::action);
}

ActionMessage::~ActionMessage() = default;

// The three entities and the raw data may not have been read yet when the message was built with
// deferred parts, so each of their getters asks for that read first.
const std::shared_ptr<AppEntity>& ActionMessage::actionBy() const {
    readDeferredParts();
    return actionBy_;
}
// The setter reads the deferred parts too. Otherwise a later read would run replaceDeferredParts,
// which assigns all four members, and overwrite the value set here.
void ActionMessage::setActionBy(std::shared_ptr<AppEntity> actionBy) {
    readDeferredParts();
    actionBy_ = std::move(actionBy);
}
const std::shared_ptr<AppEntity>& ActionMessage::actionFor() const {
    readDeferredParts();
    return actionFor_;
}
void ActionMessage::setActionFor(std::shared_ptr<AppEntity> actionFor) {
    readDeferredParts();
    actionFor_ = std::move(actionFor);
}
const std::shared_ptr<AppEntity>& ActionMessage::actionOn() const {
    readDeferredParts();
    return actionOn_;
}
void ActionMessage::setActionOn(std::shared_ptr<AppEntity> actionOn) {
    readDeferredParts();
    actionOn_ = std::move(actionOn);
}
// The text, both scopes and the action are not among the deferred parts: the reader fills them at
// once, so their accessors need no deferred read.
const std::optional<std::string>& ActionMessage::message() const {
    return message_;
}
void ActionMessage::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
}
// Deferred like the entities: the reader leaves it unset when it is asked to defer parts.
const std::optional<std::string>& ActionMessage::rawData() const {
    readDeferredParts();
    return rawData_;
}
void ActionMessage::setRawData(std::optional<std::string> rawData) {
    readDeferredParts();
    rawData_ = std::move(rawData);
}
ActionMessage::GroupMemberScopeType ActionMessage::oldScope() const {
    return oldScope_;
}
void ActionMessage::setOldScope(GroupMemberScopeType oldScope) {
    oldScope_ = oldScope;
}
ActionMessage::GroupMemberScopeType ActionMessage::newScope() const {
    return newScope_;
}
void ActionMessage::setNewScope(GroupMemberScopeType newScope) {
    newScope_ = newScope;
}
std::optional<ActionMessage::ActionType> ActionMessage::action() const {
    return action_;
}
void ActionMessage::setAction(std::optional<ActionType> action) {
    action_ = action;
}

// Moves the parts out of `from`, which is left without them. When `from` is null or not an
// ActionMessage the cast gives null and all four members are cleared, so no old value survives
// beside the new ones.
void ActionMessage::replaceDeferredParts(BaseMessage* from) {
    BaseMessage::replaceDeferredParts(from);
    auto* read = dynamic_cast<ActionMessage*>(from);
    actionBy_ = read ? std::move(read->actionBy_) : nullptr;
    actionFor_ = read ? std::move(read->actionFor_) : nullptr;
    actionOn_ = read ? std::move(read->actionOn_) : nullptr;
    rawData_ = read ? std::move(read->rawData_) : std::nullopt;
}

// Printing reads the deferred parts, since rawData() asks for them.
std::string ActionMessage::stringValue() const {
    using namespace detail;
    std::string s = " ActionMessage { \n ";
    // Copies label and value into `s` at once, so temporaries such as a std::to_string result may
    // be passed as views. An id of 7 with the ending " ,\n" adds a tab, then " id = 7 ,".
    auto line = [&s](std::string_view label, std::string_view value, std::string_view ending = "\n") {
        s.append("\t ").append(label).append(" = ").append(value).append(ending);
    };
    line("id", std::to_string(id()), " ,\n");
    line("senderUid", senderUid(), " ,\n");
    line("receiverUid", receiverUid());
    line("messageType", textOrEmpty(messageType()));
    line("receiverType", textOrEmpty(receiverType()));
    line("sentAt", std::to_string(sentAt()));
    line("rawData", debugOptional(rawData()));
    line("messageCategory", textOrEmpty(messageCategory()));
    line("metadata", metaData() ? debugJson(*metaData()) : std::string("nil"));
    appendDebugTimes(s, *this);
    line("receipts", debugReceipts(receipts()));
    line("parentMessageId", std::to_string(parentMessageId()), " \n");
    line("replyCount", std::to_string(replyCount()), " \n");
    s.append("}");
    return s;
}

namespace detail {

// Has three outcomes: an entity, an error from the entity's reader, or neither, when the wrapper
// is not usable. Callers must therefore not assume that a missing value comes with an error. A
// message inside is read one level deeper, so depth 0 becomes 1 for it.
Result<std::shared_ptr<AppEntity>> makeActionEntity(JsonView wrapper, int depth, Reading reading) {
    using R = Result<std::shared_ptr<AppEntity>>;
    if (!wrapper.isObject() || wrapper.empty()) return R{};
    const JsonView kindValue = wrapper.member("entityType");
    if (!kindValue.isString()) return R{};
    const std::string_view kind = kindValue.string();
    // An unknown kind is not an error here; it gives the result with neither value nor error.
    if (kind != "user" && kind != "group" && kind != "message") return R{};
    const JsonView entity = wrapper.objectMember("entity");
    if (!entity.present()) return R{};
    // An entity found drops any error beside it; none found passes the reader's error (if any) on.
    auto pass = [](auto result) -> R {
        // The readers return pointers to different types; the generic lambda turns each into a
        // pointer to AppEntity.
        if (result.value) return R::success(std::move(result.value));
        return R{nullptr, std::move(result.error)};
    };
    if (kind == "user") return pass(readUser(entity));
    if (kind == "group") return pass(readGroup(entity));
    // A message deferring its parts checks those of the messages inside it too.
    return pass(baseMessageFromJSON(entity, depth + 1,
                                    reading == Reading::deferParts ? Reading::deferParts : Reading::keepCopy));
}

// Builds the sentence from the runtime types of the entities. With Ann as `by`, a group named Team
// as `for` and Bob as `on`, the action kicked gives "Ann kicked Bob".
std::string makeActionMessageText(const ActionMessage& message) {
    using A = PalveroTypes::actionType;
    // Null stands for "not a user" as well as "a user without a name". The pointer leads into the
    // entity, which the message keeps alive, so it stays valid after the local shared_ptr is gone.
    auto userName = [](const std::shared_ptr<AppEntity>& e) -> const std::optional<std::string>* {
        auto user = std::dynamic_pointer_cast<User>(e);
        return user && user->name() ? &user->name() : nullptr;
    };
    auto groupName = [](const std::shared_ptr<AppEntity>& e) -> const std::optional<std::string>* {
        auto group = std::dynamic_pointer_cast<Group>(e);
        return group && group->name() ? &group->name() : nullptr;
    };
    const auto* by = userName(message.actionBy());
    std::string byName;
    // The name is used only when `for` is a user or group that has a name of its own. scopeChanged
    // does not depend on this, as it reads `by` directly.
    if (by && (groupName(message.actionFor()) || userName(message.actionFor()))) byName = **by;
    const auto* on = userName(message.actionOn());
    const std::string onName = on ? **on : std::string();
    // Edits and deletions need only to know that `on` is a message; no names enter their
    // sentences.
    const bool onMessage = std::dynamic_pointer_cast<BaseMessage>(message.actionOn()) != nullptr;

    auto action = message.action();
    if (!action) return "";
    // Apart from joined and left, each case checks `on` first and gives an empty text when it does
    // not fit.
    switch (*action) {
        case A::joined:
            return byName + " joined";
        case A::left:
            return byName + " left";
        case A::kicked:
            return on ? byName + " kicked " + onName : "";
        case A::banned:
            return on ? byName + " banned " + onName : "";
        case A::unbanned:
            return on ? byName + " unbanned " + onName : "";
        case A::added:
            return on ? byName + " added " + onName : "";
        case A::scopeChanged:
            // Both pointers are tested because both names are needed, and `by` is dereferenced
            // here. The sentence ends with the text of the new scope, so newScope must be set
            // before this runs.
            return on && by ? **by + " made " + onName + " " + std::string(toString(message.newScope())) : "";
        case A::edited:
            return onMessage ? "Message is edited." : "";
        case A::deleted:
            return onMessage ? "Message is deleted." : "";
    }
    return "";
}

Result<std::shared_ptr<BaseMessage>> actionMessageFromJSON(JsonView dictionary, int depth,
                                                           Reading mode) {
    using R = Result<std::shared_ptr<BaseMessage>>;
    auto message = std::make_shared<ActionMessage>();
    // An absent dictionary is not a failure: the caller gets a bare action message, with its text
    // built from the default values.
    if (!dictionary.present()) {
        message->setMessage(makeActionMessageText(*message));
        return R::success(std::move(message));
    }
    // Only this mode keeps the whole source on the message.
    if (mode == Reading::keepCopy) message->setRawMessage(dictionary.toJson());
    CommonReading reading;
    // The entities are switched off in the common reader because the blocks below read them by
    // their roles: by, for and on.
    reading.muid = false;
    reading.entitiesAndMetadata = false;
    Message record;
    // Fills the message and also `record`, a scratch copy whose parsed data drives the action,
    // scope and entity steps below.
    if (auto error = readCommonMessageFields(dictionary, *message, record, reading))
        return R::failure(*error);

    const JsonView data = dictionary.objectMember("data");
    // A text's values always print (they are valid UTF-8); a message deferring its parts prints them later.
    if (data.present() && !dictionary.empty() && mode != Reading::deferParts)
        message->setRawData(compactJsonText(data));
    if (record.data.action) message->setAction(actionTypeFromString(*record.data.action));

    if (record.data.extras && record.data.extras->scope) {
        // The scopes are taken as a pair: if the new one is recognised but the old one is missing
        // or unknown, neither is set and both keep their defaults.
        const auto& scope = *record.data.extras->scope;
        auto newScope = scope.new_ ? memberScopeFromServiceText(*scope.new_) : std::nullopt;
        auto oldScope = scope.old ? memberScopeFromServiceText(*scope.old) : std::nullopt;
        if (newScope && oldScope) {
            message->setNewScope(*newScope);
            message->setOldScope(*oldScope);
        }
    }

    const JsonView entities = data.objectMember("entities");
    const auto& recordEntities = record.data.entities;
    // Needs the JSON object and its counterpart in `record`; if either is missing, the message
    // gets no sender or actionBy from this block.
    if (const JsonView by = entities.objectMember("by"); by.present() && recordEntities && recordEntities->by) {
        if (const JsonView entity = by.objectMember("entity"); entity.present()) {
            // The sender is read as a user whatever the wrapper's "entityType" says, and is an
            // object of its own, separate from the actionBy read below from the same JSON.
            auto user = readUser(entity);
            if (!user.value) return R::failure(std::move(*user.error));
            message->setSender(std::move(user.value));
        }
        auto actionBy = makeActionEntity(by, depth, mode);
        // Ends the whole read when the entity gave no value. The error may be empty, so the caller
        // can receive neither a message nor an error; the same holds for `for` and `on`.
        if (!actionBy.value) return R{nullptr, std::move(actionBy.error)};
        message->setActionBy(std::move(actionBy.value));
    }
    if (const JsonView forWrapper = entities.objectMember("for");
        forWrapper.present() && recordEntities && recordEntities->dataFor) {
        auto actionFor = makeActionEntity(forWrapper, depth, mode);
        if (!actionFor.value) return R{nullptr, std::move(actionFor.error)};
        const bool party = std::dynamic_pointer_cast<Group>(actionFor.value) ||
                           std::dynamic_pointer_cast<User>(actionFor.value);
        // Only a group or a user can be the receiver; a message as `for` sets it to null. This has
        // to come before the next line, which moves the pointer away.
        message->setReceiver(party ? actionFor.value : nullptr);
        message->setActionFor(std::move(actionFor.value));
    }
    // Unlike the other two, `on` is read without asking `record` for a counterpart.
    if (const JsonView on = entities.objectMember("on"); on.present()) {
        auto actionOn = makeActionEntity(on, depth, mode);
        if (!actionOn.value) return R{nullptr, std::move(actionOn.error)};
        message->setActionOn(std::move(actionOn.value));
    }
    // Must stay last: the sentence draws on the action, the new scope and all three entities set
    // above.
    message->setMessage(makeActionMessageText(*message));
    return R::success(std::move(message));
}

}  // namespace detail

// Public entry: starts at depth 0 and keeps a copy of the source on the message.
Result<std::shared_ptr<BaseMessage>> ActionMessage::actionMessageFromJSON(const Json* dictionary) {
    return detail::actionMessageFromJSON(detail::viewOf(dictionary), 0, detail::Reading::keepCopy);
}

Result<std::shared_ptr<BaseMessage>> ActionMessage::actionMessageFromJSON(
    const std::optional<Json>& dictionary) {
    // A missing value is passed on as a null pointer; a present one is lent by address, without
    // copying the document.
    return actionMessageFromJSON(dictionary ? &*dictionary : nullptr);
}

}  // namespace palvero
