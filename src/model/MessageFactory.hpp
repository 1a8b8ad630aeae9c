// The message factory with its nesting depth, and the action reader's helpers that call back into it.
#pragma once

#include <memory>

#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero::detail {

/// How many messages may nest inside one another (an action about a message about ...). Deeper
/// input is refused, so hostile JSON cannot exhaust the stack through the action reader.
inline constexpr int kMaxMessageNesting = 16;

/// The factory at nesting `depth` (0 for a message handed in from outside).
Result<std::shared_ptr<BaseMessage>> baseMessageFromJSON(const Json& dictionary, int depth);

/// The action reader at nesting `depth`.
Result<std::shared_ptr<BaseMessage>> actionMessageFromJSON(const Json* dictionary, int depth);

/// The subject of an action wrapper ("entityType" user, group or message, and its "entity");
/// (none, none) for anything else.
Result<std::shared_ptr<AppEntity>> makeActionEntity(const Json* wrapper, int depth);

/// The display sentence of an action message ("" when it cannot name the parties).
std::string makeActionMessageText(const ActionMessage& message);

}  // namespace palvero::detail
