// A message that carries a plain text.
#pragma once

#include <memory>
#include <string>

#include "palvero/Export.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero {

/// A message that carries a plain text; its type is text and its category message.
class PALVERO_EXPORT TextMessage : public BaseMessage {
  public:
    /// An empty text message with the three enumerated fields unset (the reader starts from it).
    TextMessage();
    /// A text message to `receiverUid` (a user's uid or a group's guid).
    TextMessage(std::string receiverUid, std::string text, ReceiverType receiverType);
    ~TextMessage() override;

    /// The message's text.
    const std::string& text() const;
    /// Sets text().
    void setText(std::string text);

    /// The body of the send, thread-reply and edit calls: the content goes under "data" as a JSON text.
    /// An unset type, receiver kind or category leaves its key out.
    Json requestBody() const;
    /// Multi-line debug text.
    std::string stringValue() const;

    BaseMessageTypes messgeTypeFromBaseMessage() const override { return BaseMessageTypes::textMessage; }

    /// Reads a text message from a service dictionary; none gives an empty TextMessage. Never throws.
    static Result<std::shared_ptr<BaseMessage>> textMessageFromJSON(const Json* dictionary);
    /// The same for an optional dictionary (none reads as absent).
    static Result<std::shared_ptr<BaseMessage>> textMessageFromJSON(const std::optional<Json>& dictionary);

  protected:
    /// Copies the fields (for subclasses).
    TextMessage(const TextMessage&) = default;
    /// Copies the fields (for subclasses).
    TextMessage& operator=(const TextMessage&) = default;

  private:
    std::string text_;
};

}  // namespace palvero
