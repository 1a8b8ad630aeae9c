// The message requests of the facade, on the REST client's message endpoints.
#include "facade/MessageRequests.hpp"

#include "palvero/model/BaseMessage.hpp"

namespace palvero::detail {

// The message is dereferenced at once, so it must not be null; the facade's sends have ruled that
// out. The same holds for the thread send and the edit.
void sendMessageRequest(const std::shared_ptr<BaseMessage>& message, RestCompletion completion) {
    ApiConnection::sendMessage(*message, std::move(completion));
}

void sendThreadMessageRequest(const std::shared_ptr<BaseMessage>& message, RestCompletion completion) {
    ApiConnection::sendThreadMessage(*message, std::move(completion));
}

void editMessageRequest(const std::shared_ptr<BaseMessage>& message, RestCompletion completion) {
    ApiConnection::editMessage(*message, std::move(completion));
}

void deleteMessageRequest(std::int64_t messageId, RestCompletion completion) {
    ApiConnection::deleteMessage(messageId, std::move(completion));
}

// Takes the bare id, whose range the facade has checked; the completion receives the reply as
// unparsed text.
void getMessageRequest(std::int64_t messageId, RestCompletion completion) {
    ApiConnection::getMessage(messageId, std::move(completion));
}

}  // namespace palvero::detail
