// The common base of every chat message: the shared fields and the constructor subclasses build on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/AppEntity.hpp"
#include "palvero/model/MessageReceipt.hpp"
#include "palvero/model/User.hpp"

namespace palvero {

/// A chat message. TextMessage, MediaMessage, ActionMessage, CustomMessage and Call derive from it.
/// The three enumerated fields may be unset (a message read from the service with an unknown text).
class PALVERO_EXPORT BaseMessage : public AppEntity {
  public:
    /// Names the concrete class of a message.
    enum class BaseMessageTypes : std::int64_t {
        textMessage,
        mediaMessage,
        actionMessage,
        call,
        customMessage,
        other
    };
    /// The facade's Palvero::MessageType.
    using MessageType = PalveroTypes::MessageType;
    /// The facade's Palvero::ReceiverType.
    using ReceiverType = PalveroTypes::ReceiverType;
    /// The facade's Palvero::MessageCategory.
    using MessageCategory = PalveroTypes::MessageCategory;
    /// The receipts of a message.
    using Receipts = std::vector<std::shared_ptr<MessageReceipt>>;

    /// A message with every field at its creation value and the three enumerated fields unset.
    BaseMessage();
    /// A message to `receiverUid` of the given type and receiver kind; its category stays unset.
    BaseMessage(std::string receiverUid, MessageType messageType, ReceiverType receiverType);
    ~BaseMessage() override;

    /// The dictionary the message was read from, kept whole.
    const std::optional<Json>& rawMessage() const;
    /// Sets rawMessage().
    void setRawMessage(std::optional<Json> rawMessage);
    /// Sets rawMessage() to the JSON object text `text`, parsed when rawMessage() is first asked for
    /// (none if it is no JSON); a message kept as text holds a fraction of the memory of its tree.
    void setRawMessageText(std::string text);
    /// The service's id of the message (0 while unknown).
    std::int64_t id() const;
    /// Sets id().
    void setId(std::int64_t id);
    /// The sender's own identifier of the message.
    const std::string& muid() const;
    /// Sets muid().
    void setMuid(std::string muid);
    /// uid of the sending user.
    const std::string& senderUid() const;
    /// Sets senderUid().
    void setSenderUid(std::string senderUid);
    /// uid of the receiving user or guid of the receiving group.
    const std::string& receiverUid() const;
    /// Sets receiverUid().
    void setReceiverUid(std::string receiverUid);
    /// Type of the message; none while unset.
    virtual std::optional<MessageType> messageType() const;
    /// Sets messageType().
    virtual void setMessageType(MessageType messageType);
    /// Whether receiverUid names a user or a group; none while unset.
    std::optional<ReceiverType> receiverType() const;
    /// Sets receiverType().
    void setReceiverType(ReceiverType receiverType);
    /// The receipts read with the message (empty when none).
    const Receipts& receipts() const;
    /// Sets receipts().
    void setReceipts(std::optional<Receipts> receipts);
    /// Time the message was delivered to the logged-in user.
    double deliveredToMeAt() const;
    /// Sets deliveredToMeAt().
    void setDeliveredToMeAt(double deliveredToMeAt);
    /// Time the logged-in user read the message.
    double readByMeAt() const;
    /// Sets readByMeAt().
    void setReadByMeAt(double readByMeAt);
    /// Time the message was delivered.
    double deliveredAt() const;
    /// Sets deliveredAt().
    void setDeliveredAt(double deliveredAt);
    /// Time the message was read.
    double readAt() const;
    /// Sets readAt().
    void setReadAt(double readAt);
    /// The service's send time.
    std::int64_t sentAt() const;
    /// Sets sentAt().
    void setSentAt(std::int64_t sentAt);
    /// Time of the last update.
    double updatedAt() const;
    /// Sets updatedAt().
    void setUpdatedAt(double updatedAt);
    /// Free field of the host app; the library never sets or sends it.
    const std::string& status() const;
    /// Sets status().
    void setStatus(std::string status);
    /// Category of the message; none while unset.
    std::optional<MessageCategory> messageCategory() const;
    /// Sets messageCategory().
    void setMessageCategory(MessageCategory messageCategory);
    /// The sending user.
    const std::shared_ptr<User>& sender() const;
    /// Sets sender().
    void setSender(std::shared_ptr<User> sender);
    /// The receiving User or Group.
    const std::shared_ptr<AppEntity>& receiver() const;
    /// Sets receiver().
    void setReceiver(std::shared_ptr<AppEntity> receiver);
    /// The host app's metadata of the message: a JSON object, or absent. A non-object clears it.
    const std::optional<Json>& metaData() const;
    /// Sets metaData().
    void setMetaData(std::optional<Json> metaData);
    /// Time of the last edit.
    double editedAt() const;
    /// Sets editedAt().
    void setEditedAt(double editedAt);
    /// uid of the user who last edited it.
    const std::string& editedBy() const;
    /// Sets editedBy().
    void setEditedBy(std::string editedBy);
    /// Time of the deletion.
    double deletedAt() const;
    /// Sets deletedAt().
    void setDeletedAt(double deletedAt);
    /// uid of the user who deleted it.
    const std::string& deletedBy() const;
    /// Sets deletedBy().
    void setDeletedBy(std::string deletedBy);
    /// Id of the conversation the message belongs to.
    const std::string& conversationId() const;
    /// Sets conversationId().
    void setConversationId(std::string conversationId);
    /// Id of the thread's parent message; 0 outside a thread.
    std::int64_t parentMessageId() const;
    /// Sets parentMessageId().
    void setParentMessageId(std::int64_t parentMessageId);
    /// Number of replies in the message's thread.
    std::int64_t replyCount() const;
    /// Sets replyCount().
    void setReplyCount(std::int64_t replyCount);

    /// The concrete class as a number; each subclass answers for itself and its own subclasses.
    virtual BaseMessageTypes messgeTypeFromBaseMessage() const;

    /// The message of the right class for a service dictionary (text, media, action, custom or call).
    /// Both result parts are empty when the dictionary holds no message the library reads. Never throws.
    static Result<std::shared_ptr<BaseMessage>> baseMessageFromJSON(const Json& dictionary);

    // Internal to the library.
    /// The resource id of the device that sent the message (to drop this device's own echo).
    const std::string& resource() const noexcept { return resource_; }
    /// Sets resource().
    void setResource(std::string resource) { resource_ = std::move(resource); }

  protected:
    /// Copies the fields (for subclasses).
    BaseMessage(const BaseMessage&) = default;
    /// Copies the fields (for subclasses).
    BaseMessage& operator=(const BaseMessage&) = default;

  private:
    std::int64_t id_ = 0;
    std::string muid_;
    std::string senderUid_;
    std::string receiverUid_;
    std::optional<MessageType> messageType_;
    std::optional<ReceiverType> receiverType_;
    std::int64_t sentAt_ = 0;
    std::string status_;
    std::optional<MessageCategory> messageCategory_;
    std::shared_ptr<User> sender_;
    std::optional<Json> metaData_;
    std::optional<Receipts> receipts_;
    double deliveredAt_ = 0;
    double readAt_ = 0;
    double deliveredToMeAt_ = 0;
    double readByMeAt_ = 0;
    std::string editedBy_;
    double editedAt_ = 0;
    std::string deletedBy_;
    double deletedAt_ = 0;
    double updatedAt_ = 0;
    std::shared_ptr<AppEntity> receiver_;
    std::string conversationId_;
    std::int64_t parentMessageId_ = 0;
    std::int64_t replyCount_ = 0;
    class RawMessage;  // the dictionary, or its text until it is first asked for
    std::shared_ptr<const RawMessage> rawMessage_;
    std::string resource_;
};

template <>
inline constexpr std::int64_t kEnumCaseCount<BaseMessage::BaseMessageTypes> = 6;

}  // namespace palvero
