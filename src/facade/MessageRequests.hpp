// The message requests of the facade's message family, sent through the REST client.
#pragma once

#include <cstdint>
#include <memory>

#include "rest/ApiConnection.hpp"

namespace palvero {
class BaseMessage;
}

namespace palvero::detail {

/// A top-level send; a media message also uploads its file.
void sendMessageRequest(const std::shared_ptr<BaseMessage>& message, RestCompletion completion);
/// A reply in the thread of the message's parent.
void sendThreadMessageRequest(const std::shared_ptr<BaseMessage>& message, RestCompletion completion);
void editMessageRequest(const std::shared_ptr<BaseMessage>& message, RestCompletion completion);
void deleteMessageRequest(std::int64_t messageId, RestCompletion completion);
void getMessageRequest(std::int64_t messageId, RestCompletion completion);

}  // namespace palvero::detail
