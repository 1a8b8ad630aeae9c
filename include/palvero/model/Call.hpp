// A call message: one voice or video call with a user or a group, as the service reports it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "palvero/Export.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero {

/// A message of category call. The reader is tolerant: a value of the wrong kind leaves its field as it was.
class PALVERO_EXPORT Call : public BaseMessage {
  public:
    /// The facade's Palvero::CallType.
    using CallType = PalveroTypes::CallType;
    /// The facade's Palvero::CallStatus.
    using CallStatus = PalveroTypes::callStatus;

    /// An empty call with every field unset (the reader and the calls subsystem start from it).
    Call();
    /// A call to `receiverId`; its message type is "audio" or "video" after `callType`; no status yet.
    Call(std::string receiverId, CallType callType, ReceiverType receiverType);
    ~Call() override;

    /// The call session's id given by the service.
    const std::optional<std::string>& sessionID() const;
    /// Sets sessionID().
    void setSessionID(std::optional<std::string> sessionID);
    /// The state of the call; none while unknown.
    std::optional<CallStatus> callStatus() const;
    /// Sets callStatus().
    void setCallStatus(std::optional<CallStatus> callStatus);
    /// Audio or video; none while unknown.
    std::optional<CallType> callType() const;
    /// Sets callType().
    void setCallType(std::optional<CallType> callType);
    /// Free text of the host app; the library neither fills nor sends it.
    const std::optional<std::string>& action() const;
    /// Sets action().
    void setAction(std::optional<std::string> action);
    /// The message's "data" object as compact JSON text, as read.
    const std::optional<std::string>& rawData() const;
    /// Sets rawData().
    void setRawData(std::optional<std::string> rawData);
    /// When the call was initiated.
    double initiatedAt() const;
    /// Sets initiatedAt().
    void setInitiatedAt(double initiatedAt);
    /// When the call was joined.
    double joinedAt() const;
    /// Sets joinedAt().
    void setJoinedAt(double joinedAt);
    /// The user who initiated the call.
    const std::shared_ptr<AppEntity>& callInitiator() const;
    /// Sets callInitiator().
    void setCallInitiator(std::shared_ptr<AppEntity> callInitiator);
    /// The user or group that was called.
    const std::shared_ptr<AppEntity>& callReceiver() const;
    /// Sets callReceiver().
    void setCallReceiver(std::shared_ptr<AppEntity> callReceiver);

    /// The body of the call-initiation request: one flat dictionary. An unset value leaves its key out.
    Json requestBody() const;
    /// Multi-line debug text.
    std::string stringValue() const;

    BaseMessageTypes messgeTypeFromBaseMessage() const override { return BaseMessageTypes::call; }

    /// Reads a call message key by key; the only error is an absent or zero id. Never throws.
    static Result<std::shared_ptr<BaseMessage>> callMessageFromJSON(const Json* dictionary);
    /// The same for an optional dictionary (none reads as absent).
    static Result<std::shared_ptr<BaseMessage>> callMessageFromJSON(const std::optional<Json>& dictionary);

  protected:
    /// Copies the fields (for subclasses).
    Call(const Call&) = default;
    /// Copies the fields (for subclasses).
    Call& operator=(const Call&) = default;

  private:
    std::optional<std::string> sessionID_;
    std::optional<CallStatus> callStatus_;
    std::optional<std::string> action_;
    std::optional<std::string> rawData_;
    double initiatedAt_ = 0;
    std::shared_ptr<AppEntity> callInitiator_;
    std::shared_ptr<AppEntity> callReceiver_;
    std::optional<CallType> callType_;
    double joinedAt_ = 0;
};

}  // namespace palvero
