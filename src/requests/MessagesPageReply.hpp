// The reading of one message-list reply: the messages through the message factory, the paging
// record, and where the request's start point moves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/EnumTexts.hpp"
#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"

namespace palvero {
class BaseMessage;
}

namespace palvero::detail {

/// Which start point the reply's cursor moves.
enum class StartPointKind { none, messageId, sentAt };

struct MessagesPageReply {
    /// The page, in the order of the reply; empty after a failure.
    std::vector<std::shared_ptr<BaseMessage>> messages;
    /// The highest id of the messages built, those before a failure included; 0 when none was.
    std::int64_t highestId = 0;
    /// The reply cannot be used: the fetch ends with `error` (none when the message factory gave none)
    /// and the start points stay.
    bool failed = false;
    std::optional<PalveroException> error;
    /// The reply's cursor without its "affix" entry (an object).
    Json cursors;
    StartPointKind kind = StartPointKind::none;
    /// The chosen start point's new value: the page's smallest id or sent time for prepend, the
    /// largest for append; 0 for an empty page. Only messages whose id and chosen value are 1 or more
    /// count; with none such the start point stays (unset).
    std::optional<std::int64_t> startPoint;
};

/// Reads the whole body of a 2xx message-list reply, fetched in `direction`. The body is parsed once.
/// A page of a list whose query takes a sent time only (`bySentTimeOnly`: a thread) moves its sent
/// time whenever the cursor names a start point, since a message id would never be sent.
MessagesPageReply readMessagesPage(std::string_view body, affix direction, bool bySentTimeOnly = false);

/// The start point a cursor names: an "id" or a "sentAt" entry, or else its "field".
StartPointKind startPointKind(const Json& cursors);

}  // namespace palvero::detail
