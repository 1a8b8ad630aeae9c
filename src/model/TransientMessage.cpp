// The transient message's debug text.
#include "palvero/model/TransientMessage.hpp"

#include "model/DebugText.hpp"
#include "palvero/model/User.hpp"

namespace palvero {

// Holds a receiver, its type and a JSON payload, and renders them as debug text together with the
// sender. The sender is not a constructor argument, so a fresh message may have none.
TransientMessage::TransientMessage(std::string receiverID, ReceiverType receiverType, Json data)
    : receiverID_(std::move(receiverID)), receiverType_(receiverType), data_(std::move(data)) {}

TransientMessage::~TransientMessage() = default;

std::string TransientMessage::stringValue() const {
    std::string s = "TransientMessage {\n ";
    s.append("\t receiverID : ").append(receiverID()).append(", \n");
    s.append("\t receiverType : ").append(toString(receiverType())).append(", \n");
    s.append("\t data : ").append(detail::debugJson(data())).append(", \n");
    // The sender's own multi-line text is nested here; without a sender the word nil stands in and
    // nothing is dereferenced.
    s.append("\t sender : ").append(sender() ? sender()->stringValue() : "nil").append(" \n}");
    return s;
}

}  // namespace palvero
