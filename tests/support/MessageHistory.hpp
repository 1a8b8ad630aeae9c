// A conversation's message history served by the test service as the chat service pages it: by a
// message id or a sent time, older ("prepend") or newer ("append") than the start point.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "palvero/Json.hpp"

namespace palvero::test {

class TestService;

/// The messages of the history are text messages with ids 1 to `count`, sent at 1700000000 + id,
/// alternately by the two users; with a parent id, they are the replies of that message's thread.
struct MessageHistory {
    /// What the reply's "meta" / "cursor" says the start point is.
    enum class Cursor {
        /// {"field": "id", "value": ..., "affix": ...}
        idField,
        /// {"field": "sentAt", "value": ..., "affix": ...}
        sentAtField,
        /// {"id": ..., "sentAt": ..., "affix": ...}
        idKey,
        /// {"sentAt": ..., "affix": ...}
        sentAtKey,
        /// {"affix": ...}: nothing to page by
        none,
    };

    int count = 130;
    std::string userA = "u1";
    std::string userB = "u2";
    /// The thread's parent message; 0: a conversation, not a thread.
    std::int64_t parentId = 0;
    /// Also for a thread, whose query takes a sent time only: the chat service names "id" there too.
    Cursor cursor = Cursor::idField;
    /// How long the service waits before it answers a page.
    std::chrono::milliseconds delay{0};

    /// The reply to a page request with these query values: "per_page" messages, the newest ones
    /// before the start point for "prepend" and the oldest after it for "append", oldest first. The
    /// start point is "id" when sent, else "sentAt"; without one, prepend starts after the newest
    /// message and append before the oldest.
    Json page(std::int64_t perPage, std::optional<std::int64_t> startId,
              std::optional<std::int64_t> startSentAt, const std::string& affix) const;

    /// Answers GET requests for `path` (any host) from this history.
    void serve(TestService& service, const std::string& path) const;
};

}  // namespace palvero::test
