// A transient message: data of the host app's choosing sent over the realtime channel, never stored.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"

namespace palvero {

class User;

/// A live message to a user or group that the service passes on without storing it.
class PALVERO_EXPORT TransientMessage {
  public:
    /// The facade's Palvero::ReceiverType.
    using ReceiverType = PalveroTypes::ReceiverType;

    /// A message with `data` (a dictionary) to the user or group `receiverID`; sender absent.
    TransientMessage(std::string receiverID, ReceiverType receiverType, Json data);
    virtual ~TransientMessage();

    /// The uid or guid of the receiver.
    const std::string& receiverID() const { return receiverID_; }
    /// Sets receiverID().
    void setReceiverID(std::string receiverID) { receiverID_ = std::move(receiverID); }
    /// Whether the receiver is a user or a group.
    ReceiverType receiverType() const { return receiverType_; }
    /// Sets receiverType().
    void setReceiverType(ReceiverType receiverType) { receiverType_ = receiverType; }
    /// The data carried.
    const Json& data() const { return data_; }
    /// Sets data().
    void setData(Json data) { data_ = std::move(data); }
    /// The sending user, set on incoming messages.
    const std::shared_ptr<User>& sender() const { return sender_; }
    /// Sets sender().
    void setSender(std::shared_ptr<User> sender) { sender_ = std::move(sender); }

    /// Multi-line debug text.
    std::string stringValue() const;

  private:
    std::string receiverID_;
    ReceiverType receiverType_ = ReceiverType::user;
    Json data_;
    std::shared_ptr<User> sender_;
};

}  // namespace palvero
