// The message factory with its nesting depth, and the action reader's helpers that call back into it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/JsonView.hpp"
#include "model/MessageReading.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero::detail {

class JsonText;

/// How many messages may nest inside one another (an action about a message about ...). Deeper
/// input is refused, so hostile JSON cannot exhaust the stack through the action reader.
inline constexpr int kMaxMessageNesting = 16;

/// The factory at nesting `depth` (0 for a message handed in from outside).
Result<std::shared_ptr<BaseMessage>> baseMessageFromJSON(JsonView dictionary, int depth,
                                                         Reading reading = Reading::keepCopy);

/// The factory for a dictionary the caller owns and no longer needs, taken from a parsed reply or
/// frame (whose nesting the parser bounded already): it is moved into the message's rawMessage
/// instead of copied.
Result<std::shared_ptr<BaseMessage>> messageFromParsedJSON(Json&& dictionary);

/// The factory for a dictionary parsed from `text`, its own JSON text: the message keeps the text as
/// its raw message, to be parsed again only if it is asked for, instead of the whole tree.
Result<std::shared_ptr<BaseMessage>> messageFromParsedJSON(const Json& dictionary, std::string_view text);

/// The message of `span`, a span of `text` holding one message object (the whole text, or a member of
/// it): read from simdjson's values where simdjson reads the span, else from its parsed tree; the
/// message keeps the span as its raw message. A span that is no JSON gives "ERROR_JSON_EXCEPTION".
Result<std::shared_ptr<BaseMessage>> messageFromText(const JsonText& text, std::string_view span);

/// The message of `text` read whole at once, keeping no raw message: what a message that deferred its
/// parts reads them from (null when the text holds no message).
std::shared_ptr<BaseMessage> messageFromTextNow(std::string_view text);

/// A list reply ({"data": [message, ...], ...}) read message by message: each message from simdjson's
/// values of its own text (which it keeps as its raw message), the rest of the reply as a value.
struct MessageList {
    std::vector<Result<std::shared_ptr<BaseMessage>>> messages;  ///< one per element, in order
    bool allObjects = true;                                       ///< whether every element is an object
    Json rest;                                                    ///< the reply with "data" an empty list
};

/// The list reply `bytes` read as MessageList; none when it is not a JSON object with one "data" list
/// that simdjson reads message by message (the caller then reads the reply whole, for the same verdict).
std::optional<MessageList> readMessageList(std::string_view bytes);

/// The messages of a list reply's bytes ({"data": [message, ...]}), each read by the factory in the
/// page's order and keeping its own text as its raw message; none (with a readable description in
/// `failure`) when the bytes are no JSON object or have no "data" array.
std::optional<std::vector<Result<std::shared_ptr<BaseMessage>>>> messagesFromListText(
    std::string_view bytes, std::string* failure = nullptr);

/// The readers the factory chooses from, with the choice of keeping a copy of the dictionary.
/// An absent view stands for no dictionary.
Result<std::shared_ptr<BaseMessage>> readTextMessage(JsonView dictionary, Reading reading);
Result<std::shared_ptr<BaseMessage>> readMediaMessage(JsonView dictionary, Reading reading);
Result<std::shared_ptr<BaseMessage>> readCustomMessage(JsonView dictionary, Reading reading);
Result<std::shared_ptr<BaseMessage>> readCallMessage(JsonView dictionary, Reading reading);

/// The action reader at nesting `depth`.
Result<std::shared_ptr<BaseMessage>> actionMessageFromJSON(JsonView dictionary, int depth,
                                                           Reading reading = Reading::keepCopy);

/// The subject of an action wrapper ("entityType" user, group or message, and its "entity");
/// (none, none) for anything else.
Result<std::shared_ptr<AppEntity>> makeActionEntity(JsonView wrapper, int depth,
                                                   Reading reading = Reading::keepCopy);

/// The display sentence of an action message ("" when it cannot name the parties).
std::string makeActionMessageText(const ActionMessage& message);

}  // namespace palvero::detail
