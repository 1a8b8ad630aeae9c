// A message whose content is a JSON object of the host app's own making.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero {

/// A message with the host app's own payload (`customData`), type and subtype. Without a type it goes
/// out as category "message", type "custom"; with one as category "custom" and that type.
class PALVERO_EXPORT CustomMessage : public BaseMessage {
  public:
    /// An empty custom message (the reader starts from it); its messageType reads custom.
    CustomMessage();
    /// A custom message of category message.
    CustomMessage(std::string receiverUid, ReceiverType receiverType, Json customData);
    /// A custom message of category custom; an empty or absent `type` leaves the type absent.
    CustomMessage(std::string receiverUid, ReceiverType receiverType, Json customData,
                  std::optional<std::string> type);
    ~CustomMessage() override;

    /// The host app's type of the message, written as the message's "type".
    const std::optional<std::string>& type() const;
    /// Sets type().
    void setType(std::optional<std::string> type);
    /// The host app's payload: a JSON object, or absent. A value that is not an object clears it.
    const std::optional<Json>& customData() const;
    /// Sets customData().
    void setCustomData(std::optional<Json> customData);
    /// The host app's subtype of the message.
    const std::optional<std::string>& subType() const;
    /// Sets subType().
    void setSubType(std::optional<std::string> subType);

    /// Reads the message's own type storage: custom when none is stored. Never unset.
    std::optional<MessageType> messageType() const override;
    /// Sets messageType().
    void setMessageType(MessageType messageType) override;

    /// The body of the send, thread-reply and edit calls; the content goes under "data" as a JSON text.
    Json requestBody() const;
    /// Multi-line debug text.
    std::string stringValue() const;

    BaseMessageTypes messgeTypeFromBaseMessage() const override { return BaseMessageTypes::customMessage; }

    /// Reads a custom message (category custom, or message with type custom). Never throws.
    static Result<std::shared_ptr<BaseMessage>> customMessageFromJSON(const Json* dictionary);
    /// The same for an optional dictionary (none reads as absent).
    static Result<std::shared_ptr<BaseMessage>> customMessageFromJSON(const std::optional<Json>& dictionary);

  protected:
    /// Copies the fields (for subclasses).
    CustomMessage(const CustomMessage&) = default;
    /// Copies the fields (for subclasses).
    CustomMessage& operator=(const CustomMessage&) = default;

  private:
    std::optional<Json> customData_;
    std::optional<std::string> subType_;
    std::optional<std::string> type_;
    std::optional<MessageType> ownMessageType_;
};

}  // namespace palvero
