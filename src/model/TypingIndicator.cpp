// The typing indicator's debug text.
#include "palvero/model/TypingIndicator.hpp"

#include "model/DebugText.hpp"
#include "palvero/model/User.hpp"

namespace palvero {

// Holds who a typing notice is for and renders it as debug text. Metadata and sender are not
// constructor arguments, so the text must allow for either being absent.
TypingIndicator::TypingIndicator(std::string receiverID, ReceiverType receiverType)
    : receiverID_(std::move(receiverID)), receiverType_(receiverType) {}

TypingIndicator::~TypingIndicator() = default;

std::string TypingIndicator::stringValue() const {
    std::string s = "TypingIndicator {\n ";
    s.append("\t receiverID : ").append(receiverID()).append(", \n");
    s.append("\t receiverType : ").append(toString(receiverType())).append(", \n");
    // Metadata is dereferenced only after the test; when unset it prints as nil, as the sender
    // does below.
    s.append("\t metaData : ").append(metadata() ? detail::debugJson(*metadata()) : "nil").append(", \n");
    s.append("\t sender : ").append(sender() ? sender()->stringValue() : "nil").append(" \n}");
    return s;
}

}  // namespace palvero
