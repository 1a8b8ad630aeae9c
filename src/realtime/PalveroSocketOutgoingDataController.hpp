// The frames the library writes on the realtime socket: auth, receipts, typing indicators and
// transient messages, each in the common envelope.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palvero/Enumerations.hpp"
#include "palvero/Json.hpp"
#include "palvero/model/MessageReceipt.hpp"

namespace palvero {
class User;
}

namespace palvero::detail {

class PalveroSocketOutgoingDataController {
  public:
    using ReceiverType = PalveroTypes::ReceiverType;

    /// The auth frame with the realtime token.
    void sendAuthData(const std::string& token);
    /// A delivered or read receipt; `messageSender` is sent for a read receipt only.
    void sendReceipt(MessageReceipt::ReceiptType receiptType, const std::string& messageId,
                     const std::string& receiverId, ReceiverType receiverType,
                     const std::string& messageSender);
    /// A typing indicator: started, or ended when `ended`.
    void sendTypingIndicator(bool ended, const std::string& receiverId, ReceiverType receiverType,
                             const std::optional<Json>& metadata);
    /// A transient message with its data object.
    void sendTransientMessage(const Json& data, const std::string& receiverId, ReceiverType receiverType);

    /// The envelope's top level for a frame of `type` to a receiver (not for auth).
    static Json envelope(const std::string& type, const std::string& receiverId, ReceiverType receiverType);
    /// This device's id for the frames: the held resource id, made when none is held.
    static std::string deviceId();
};

}  // namespace palvero::detail
