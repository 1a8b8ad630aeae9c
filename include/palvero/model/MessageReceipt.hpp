// A delivery or read receipt of a message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"

namespace palvero {

class User;

/// Tells that a message was delivered to, or read by, a user.
class PALVERO_EXPORT MessageReceipt {
  public:
    /// Delivered or read.
    enum class ReceiptType : std::int64_t { delivered, read };
    /// The facade's Palvero::ReceiverType.
    using ReceiverType = PalveroTypes::ReceiverType;

    /// A receipt; `deliveredAt` or `readAt` (after the type) takes `timeStamp`, the other is 0.
    MessageReceipt(std::string messageId, std::shared_ptr<User> sender, std::string receiverId,
                   ReceiverType receiverType, ReceiptType receiptType, std::int64_t timeStamp);
    virtual ~MessageReceipt();

    /// uid of the user or guid of the group the receipt's message was sent to.
    const std::string& receiverId() const;
    /// Sets receiverId().
    void setReceiverId(std::string receiverId);
    /// Whether receiverId names a user or a group.
    ReceiverType receiverType() const;
    /// Sets receiverType().
    void setReceiverType(ReceiverType receiverType);
    /// Id of the message, in decimal.
    const std::string& messageId() const;
    /// Sets messageId().
    void setMessageId(std::string messageId);
    /// The user whose delivery or reading the receipt reports.
    const std::shared_ptr<User>& sender() const;
    /// Sets sender().
    void setSender(std::shared_ptr<User> sender);
    /// Delivered or read.
    ReceiptType receiptType() const;
    /// Sets receiptType().
    void setReceiptType(ReceiptType receiptType);
    /// Time of the delivery or reading, in whole units of the service's times.
    std::int64_t timeStamp() const;
    /// Sets timeStamp().
    void setTimeStamp(std::int64_t timeStamp);
    /// Time of delivery, 0 when none.
    double deliveredAt() const;
    /// Sets deliveredAt().
    void setDeliveredAt(double deliveredAt);
    /// Time of reading, 0 when none.
    double readAt() const;
    /// Sets readAt().
    void setReadAt(double readAt);

    /// Multi-line debug text.
    std::string stringValue() const;

  private:
    std::string receiverId_;
    ReceiverType receiverType_;
    std::string messageId_;
    std::shared_ptr<User> sender_;
    ReceiptType receiptType_;
    std::int64_t timeStamp_;
    double deliveredAt_;
    double readAt_;
};

/// The debug text of a receipt type: "delivered" or "read".
PALVERO_EXPORT std::string_view toString(MessageReceipt::ReceiptType);

template <>
inline constexpr std::int64_t kEnumCaseCount<MessageReceipt::ReceiptType> = 2;

}  // namespace palvero
