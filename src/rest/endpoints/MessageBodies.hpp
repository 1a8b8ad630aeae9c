// What a message sends: its request body by its kind, and the send road shared by the top-level
// and the thread send.
#pragma once

#include <optional>
#include <string>

#include "palvero/Json.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::detail::endpoints {

/// The request body of a text, custom or media message; none for any other kind.
std::optional<Json> messageRequestBody(const BaseMessage& message);

/// The error for a message body whose content could not be written (text that is not UTF-8): the
/// body lacks "data" or cannot be written as JSON at all. None for a body that can be sent.
std::optional<PalveroException> unwritableContent(const Json& body);

/// Sends `message` to `path` (after the client host): text and custom messages as JSON, a media
/// message as a multipart upload of its file. Any other kind is refused without a request.
void sendMessageTo(const std::string& path, const BaseMessage& message, RestCompletion completion);

}  // namespace palvero::detail::endpoints
