// A typing indicator: who is typed to (and, on incoming ones, who types). Started or ended is said by
// the operation or event that carries it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"

namespace palvero {

class User;

/// The news that a user started or stopped typing to a user or group.
class PALVERO_EXPORT TypingIndicator {
  public:
    /// The facade's Palvero::ReceiverType.
    using ReceiverType = PalveroTypes::ReceiverType;

    /// An indicator to the user or group `receiverID`; metadata and sender absent.
    TypingIndicator(std::string receiverID, ReceiverType receiverType);
    virtual ~TypingIndicator();

    /// The uid of the user or the guid of the group typed to.
    const std::string& receiverID() const { return receiverID_; }
    /// Sets receiverID().
    void setReceiverID(std::string receiverID) { receiverID_ = std::move(receiverID); }
    /// Whether the receiver is a user or a group.
    ReceiverType receiverType() const { return receiverType_; }
    /// Sets receiverType().
    void setReceiverType(ReceiverType receiverType) { receiverType_ = receiverType; }
    /// Data of the host app's choosing, sent along.
    const std::optional<Json>& metadata() const { return metadata_; }
    /// Sets metadata().
    void setMetadata(std::optional<Json> metadata) { metadata_ = std::move(metadata); }
    /// The typing user, set on incoming indicators.
    const std::shared_ptr<User>& sender() const { return sender_; }
    /// Sets sender().
    void setSender(std::shared_ptr<User> sender) { sender_ = std::move(sender); }

    /// Multi-line debug text.
    std::string stringValue() const;

  private:
    std::string receiverID_;
    ReceiverType receiverType_ = ReceiverType::user;
    std::optional<Json> metadata_;
    std::shared_ptr<User> sender_;
};

}  // namespace palvero
