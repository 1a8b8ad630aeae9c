// A conversation of the logged-in user with another user or a group.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/AppEntity.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero {

/// One conversation: who it is with, its last message, the unread count and when it last changed.
class PALVERO_EXPORT Conversation : public AppEntity {
  public:
    /// The facade's Palvero::ConversationType.
    using ConversationType = PalveroTypes::ConversationType;

    /// A conversation with every value absent, no type, count 0 and updatedAt 0.
    Conversation();
    ~Conversation() override;

    /// The conversation's id.
    const std::optional<std::string>& conversationId() const;
    /// Sets conversationId().
    void setConversationId(std::optional<std::string> conversationId);
    /// With a user, a group, or none; none while unset.
    std::optional<ConversationType> conversationType() const;
    /// Sets conversationType().
    void setConversationType(std::optional<ConversationType> conversationType);
    /// The conversation's last message.
    const std::shared_ptr<BaseMessage>& lastMessage() const;
    /// Sets lastMessage().
    void setLastMessage(std::shared_ptr<BaseMessage> lastMessage);
    /// The other party: a User or a Group.
    const std::shared_ptr<AppEntity>& conversationWith() const;
    /// Sets conversationWith().
    void setConversationWith(std::shared_ptr<AppEntity> conversationWith);
    /// Number of unread messages.
    std::int64_t unreadMessageCount() const;
    /// Sets unreadMessageCount().
    void setUnreadMessageCount(std::int64_t unreadMessageCount);
    /// The service's updatedAt.
    double updatedAt() const;
    /// Sets updatedAt().
    void setUpdatedAt(double updatedAt);

    /// Multi-line debug text.
    std::string stringValue() const;

    /// Reads a conversation object; none gives a fresh Conversation(). Both parts are empty when the
    /// last message is one the library does not read. Never throws.
    static Result<std::shared_ptr<Conversation>> conversationFromJSON(const Json* dictionary);
    /// The same for an optional dictionary (none reads as absent).
    static Result<std::shared_ptr<Conversation>> conversationFromJSON(const std::optional<Json>& dictionary);

  protected:
    /// Copies the fields (for subclasses).
    Conversation(const Conversation&) = default;
    /// Copies the fields (for subclasses).
    Conversation& operator=(const Conversation&) = default;

  private:
    std::optional<std::string> conversationId_;
    std::optional<ConversationType> conversationType_;
    std::shared_ptr<BaseMessage> lastMessage_;
    std::shared_ptr<AppEntity> conversationWith_;
    std::int64_t unreadMessageCount_ = 0;
    double updatedAt_ = 0;
};

}  // namespace palvero
