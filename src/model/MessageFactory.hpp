// The message factory with its nesting depth, and the action reader's helpers that call back into it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero::detail {

/// How many messages may nest inside one another (an action about a message about ...). Deeper
/// input is refused, so hostile JSON cannot exhaust the stack through the action reader.
inline constexpr int kMaxMessageNesting = 16;

/// The factory at nesting `depth` (0 for a message handed in from outside). With `keepRawMessage`
/// false the message gets no rawMessage: the caller moves the dictionary in.
Result<std::shared_ptr<BaseMessage>> baseMessageFromJSON(const Json& dictionary, int depth,
                                                         bool keepRawMessage = true);

/// The factory for a dictionary the caller owns and no longer needs, taken from a parsed reply or
/// frame (whose nesting the parser bounded already): it is moved into the message's rawMessage
/// instead of copied.
Result<std::shared_ptr<BaseMessage>> messageFromParsedJSON(Json&& dictionary);

/// The factory for a dictionary parsed from `text`, its own JSON text: the message keeps the text as
/// its raw message, to be parsed again only if it is asked for, instead of the whole tree.
Result<std::shared_ptr<BaseMessage>> messageFromParsedJSON(const Json& dictionary, std::string_view text);

/// The messages of a list reply's bytes ({"data": [message, ...]}), each read by the factory in the
/// page's order and keeping its own text as its raw message; none (with a readable description in
/// `failure`) when the bytes are no JSON object or have no "data" array.
std::optional<std::vector<Result<std::shared_ptr<BaseMessage>>>> messagesFromListText(
    std::string_view bytes, std::string* failure = nullptr);

/// The readers the factory chooses from, with the choice of keeping a copy of the dictionary.
Result<std::shared_ptr<BaseMessage>> readTextMessage(const Json* dictionary, bool keepRawMessage);
Result<std::shared_ptr<BaseMessage>> readMediaMessage(const Json* dictionary, bool keepRawMessage);
Result<std::shared_ptr<BaseMessage>> readCustomMessage(const Json* dictionary, bool keepRawMessage);
Result<std::shared_ptr<BaseMessage>> readCallMessage(const Json* dictionary, bool keepRawMessage);

/// The action reader at nesting `depth`.
Result<std::shared_ptr<BaseMessage>> actionMessageFromJSON(const Json* dictionary, int depth,
                                                           bool keepRawMessage = true);

/// The subject of an action wrapper ("entityType" user, group or message, and its "entity");
/// (none, none) for anything else.
Result<std::shared_ptr<AppEntity>> makeActionEntity(const Json* wrapper, int depth);

/// The display sentence of an action message ("" when it cannot name the parties).
std::string makeActionMessageText(const ActionMessage& message);

}  // namespace palvero::detail
