// A message the service sends when something happens to a group member or to a message.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "palvero/Export.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero {

/// An action on a member (joined, left, kicked, banned, unbanned, added, scope changed) or on a message
/// (edited, deleted), with who did it, where, on what, and a display sentence.
class PALVERO_EXPORT ActionMessage : public BaseMessage {
  public:
    /// The facade's Palvero::ActionType.
    using ActionType = PalveroTypes::actionType;
    /// The facade's Palvero::GroupMemberScopeType.
    using GroupMemberScopeType = PalveroTypes::GroupMemberScopeType;

    /// An empty action message of category action (the reader starts from it).
    ActionMessage();
    /// An action message to `receiverUid` of category action.
    ActionMessage(std::string receiverUid, MessageType messageType, ReceiverType receiverType);
    ~ActionMessage() override;

    /// Who performed the action (as a rule a User).
    const std::shared_ptr<AppEntity>& actionBy() const;
    /// Sets actionBy().
    void setActionBy(std::shared_ptr<AppEntity> actionBy);
    /// Where or for whom (as a rule the Group, or a User).
    const std::shared_ptr<AppEntity>& actionFor() const;
    /// Sets actionFor().
    void setActionFor(std::shared_ptr<AppEntity> actionFor);
    /// What the action was done to: a User, a Group or a BaseMessage.
    const std::shared_ptr<AppEntity>& actionOn() const;
    /// Sets actionOn().
    void setActionOn(std::shared_ptr<AppEntity> actionOn);
    /// The display sentence; the reader always sets it ("" when it has none).
    const std::optional<std::string>& message() const;
    /// Sets message().
    void setMessage(std::optional<std::string> message);
    /// The "data" object of the dictionary as compact JSON text.
    const std::optional<std::string>& rawData() const;
    /// Sets rawData().
    void setRawData(std::optional<std::string> rawData);
    /// The member's scope before a scope change.
    GroupMemberScopeType oldScope() const;
    /// Sets oldScope().
    void setOldScope(GroupMemberScopeType oldScope);
    /// The member's scope after a scope change.
    GroupMemberScopeType newScope() const;
    /// Sets newScope().
    void setNewScope(GroupMemberScopeType newScope);
    /// What happened; none while unknown.
    std::optional<ActionType> action() const;
    /// Sets action().
    void setAction(std::optional<ActionType> action);

    /// Multi-line debug text.
    std::string stringValue() const;

    BaseMessageTypes messgeTypeFromBaseMessage() const override { return BaseMessageTypes::actionMessage; }

    /// Reads an action message. Both result parts are empty when a subject names nothing the library
    /// reads (such as an unknown entity type). Never throws.
    static Result<std::shared_ptr<BaseMessage>> actionMessageFromJSON(const Json* dictionary);
    /// The same for an optional dictionary (none reads as absent).
    static Result<std::shared_ptr<BaseMessage>> actionMessageFromJSON(const std::optional<Json>& dictionary);

  protected:
    /// Copies the fields (for subclasses).
    ActionMessage(const ActionMessage&) = default;
    /// Copies the fields (for subclasses).
    ActionMessage& operator=(const ActionMessage&) = default;

  private:
    std::shared_ptr<AppEntity> actionBy_;
    std::shared_ptr<AppEntity> actionFor_;
    std::shared_ptr<AppEntity> actionOn_;
    std::optional<std::string> message_;
    std::optional<std::string> rawData_;
    std::optional<ActionType> action_;
    GroupMemberScopeType oldScope_ = GroupMemberScopeType::participant;
    GroupMemberScopeType newScope_ = GroupMemberScopeType::participant;
};

}  // namespace palvero
