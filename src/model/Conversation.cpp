// The conversation entity and its reader.
#include "palvero/model/Conversation.hpp"

#include "model/DebugText.hpp"
#include "model/JsonHelpers.hpp"
#include "model/MessageReading.hpp"
#include "model/PagingRecords.hpp"
#include "model/RecordReader.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/User.hpp"

namespace palvero {

// Holds one conversation and builds it from JSON: its id, type, unread count, last message and
// other party. conversationFromJSON takes the simple fields from a record, then hands the last
// message and the other party to their own readers, and a failure in either fails the whole
// conversation. The type has to be set before the other party is read, because it decides between
// a user and a group. stringValue turns the result into debug text and copes with a missing
// message or party.
Conversation::Conversation() = default;
Conversation::~Conversation() = default;

const std::optional<std::string>& Conversation::conversationId() const {
    return conversationId_;
}
void Conversation::setConversationId(std::optional<std::string> id) {
    conversationId_ = std::move(id);
}
std::optional<Conversation::ConversationType> Conversation::conversationType() const {
    return conversationType_;
}
void Conversation::setConversationType(std::optional<ConversationType> type) {
    conversationType_ = type;
}
const std::shared_ptr<BaseMessage>& Conversation::lastMessage() const {
    return lastMessage_;
}
void Conversation::setLastMessage(std::shared_ptr<BaseMessage> lastMessage) {
    lastMessage_ = std::move(lastMessage);
}
// Empty, or an entity whose real class has to be found by a cast, as describeParty does.
const std::shared_ptr<AppEntity>& Conversation::conversationWith() const {
    return conversationWith_;
}
void Conversation::setConversationWith(std::shared_ptr<AppEntity> with) {
    conversationWith_ = std::move(with);
}
std::int64_t Conversation::unreadMessageCount() const {
    return unreadMessageCount_;
}
void Conversation::setUnreadMessageCount(std::int64_t count) {
    unreadMessageCount_ = count;
}
double Conversation::updatedAt() const {
    return updatedAt_;
}
void Conversation::setUpdatedAt(double updatedAt) {
    updatedAt_ = updatedAt;
}

namespace {

// Gives "nil" without a message, otherwise a class name and the id, such as "TextMessage(id: 42)"
// for kind 0.
std::string describeMessage(const std::shared_ptr<BaseMessage>& m) {
    if (!m) return "nil";
    // The enum value is used as the index, so the order must match the numbering of
    // BaseMessageTypes. "BaseMessage" has to stay last because it is also the fallback.
    static constexpr std::string_view kClasses[] = {"TextMessage", "MediaMessage",  "ActionMessage",
                                                    "Call",        "CustomMessage", "BaseMessage"};
    // The unsigned cast lets one comparison catch both ends: -1 becomes a huge number, fails the
    // test against 6 and ends at index 5, "BaseMessage".
    const auto kind =
        static_cast<std::uint64_t>(m->messgeTypeFromBaseMessage());  // a subclass may answer anything
    return std::string(kClasses[kind < std::size(kClasses) ? kind : std::size(kClasses) - 1]) +
           "(id: " + std::to_string(m->id()) + ")";
}

// A cast of an empty pointer gives an empty pointer, so a missing party and an entity that is
// neither user nor group both end as "nil".
std::string describeParty(const std::shared_ptr<AppEntity>& e) {
    if (auto user = std::dynamic_pointer_cast<User>(e)) return user->stringValue();
    if (auto group = std::dynamic_pointer_cast<Group>(e)) return group->stringValue();
    return "nil";
}

}  // namespace

std::string Conversation::stringValue() const {
    std::string s = "Conversation { \n ";
    auto line = [&s](std::string_view label, std::string_view value) {
        s.append("\t ").append(label).append(" = ").append(value).append(",\n");
    };
    const auto type = conversationType();
    line("conversationId", conversationId().value_or(""));
    // Stays empty for a missing type and for none, since an empty optional equals neither of the
    // two values tested.
    std::string_view typeText;
    if (type == ConversationType::user) typeText = "user";
    if (type == ConversationType::group) typeText = "group";
    line("conversationType", typeText);
    line("lastMessage", describeMessage(lastMessage()));
    line("conversationWith", describeParty(conversationWith()));
    line("unreadMessageCount", std::to_string(unreadMessageCount()));
    line("updatedAt", detail::debugNumber(updatedAt()));
    s.append("}");
    return s;
}

// Returns either a complete conversation or a failure, never a half-filled one. Without a
// dictionary it succeeds with a blank conversation.
Result<std::shared_ptr<Conversation>> Conversation::conversationFromJSON(const Json* dictionary) {
    using R = Result<std::shared_ptr<Conversation>>;
    auto conversation = std::make_shared<Conversation>();
    if (!dictionary) return R::success(std::move(conversation));
    // Comes ahead of the readers, so JSON nested beyond the limit is refused before they go into
    // its inner values.
    if (!detail::jsonDepthWithin(*dictionary, detail::kMaxJsonDepth)) {
        return R::failure(detail::exceptionFromError("JSON nesting deeper than " +
                                                     std::to_string(detail::kMaxJsonDepth) + " levels"));
    }
    std::string failure;
    // On failure the reader leaves its reason in the text, which becomes the returned error.
    auto record = detail::RecordReader::read<detail::ConversationInfo>(*dictionary, &failure);
    if (!record) return R::failure(detail::exceptionFromError(failure));

    conversation->setConversationId(record->conversationId);
    // An unknown type text keeps no type; the other party is then read as a group, as for every type but
    // user.
    if (!record->conversationType || *record->conversationType == "user") {
        // A missing type counts as user, so the other party is then read as a user too.
        conversation->setConversationType(ConversationType::user);
    } else if (*record->conversationType == "group") {
        conversation->setConversationType(ConversationType::group);
    } else if (record->conversationType->empty()) {
        // Empty text is a type of its own, none, and is kept apart from unknown text.
        conversation->setConversationType(ConversationType::none);
    }
    // The count arrives as text: "12" gives 12, while a missing count or text that is not a number
    // gives 0.
    conversation->setUnreadMessageCount(
        detail::parseDecimalInt64(record->unreadMessageCount.value_or("0")).value_or(0));
    conversation->setUpdatedAt(record->updatedAt.value_or(0));

    // An empty object means there is no last message. It is skipped here, so the message reader
    // never sees it and cannot fail the conversation over it.
    if (const Json* last = detail::objectMember(dictionary, "lastMessage"); last && !last->empty()) {
        auto message = BaseMessage::baseMessageFromJSON(*last);
        // The message reader's error is passed on unchanged.
        if (!message.value) return R{nullptr, std::move(message.error)};
        conversation->setLastMessage(std::move(message.value));
    }
    if (const Json* with = detail::objectMember(dictionary, "conversationWith")) {
        // Depends on the type set above. A missing "conversationWith" skips this block and leaves
        // the party empty without failing.
        if (conversation->conversationType() == ConversationType::user) {
            auto user = User::userFromJSON(with);
            if (!user.value) return R::failure(std::move(*user.error));
            conversation->setConversationWith(std::move(user.value));
        } else {
            auto group = Group::groupFromJSON(with);
            if (!group.value) return R::failure(std::move(*group.error));
            conversation->setConversationWith(std::move(group.value));
        }
    }
    return R::success(std::move(conversation));
}

// An empty optional is passed on as null and gives a blank conversation.
Result<std::shared_ptr<Conversation>> Conversation::conversationFromJSON(
    const std::optional<Json>& dictionary) {
    return conversationFromJSON(dictionary ? &*dictionary : nullptr);
}

}  // namespace palvero
