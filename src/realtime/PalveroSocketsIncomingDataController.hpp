// The reader of the realtime socket's incoming text frames: parsing, the own-device filter, and the
// handlers that turn each kind of frame into entities for the host app's delegates.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/SessionGate.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero::detail {

class JsonText;

/// The frame handlers. Each takes the parsed frame (an object) and its "body" (an object), drops
/// what it cannot read with at most a debug line, and calls the delegates with no lock held.
class PalveroSocketsIncomingDataController {
  public:
    /// The handlers of a frame read in `session`: a message stores nothing once that session ended.
    explicit PalveroSocketsIncomingDataController(SessionTicket session = SessionTicket::current())
        : session_(session) {}

    /// The service's answer to this device's auth frame: registers the realtime login on "OK"/200.
    void handleAuthResponse(const Json& body);
    void handleTypingIndicator(const Json& frame, const Json& body);
    void handleTransientMessage(const Json& frame, const Json& body);
    void handlePresence(const Json& body);
    void handleReceipts(const Json& frame, const Json& body);
    /// Reads the body as a message and hands it to the message dispatch.
    void handleMessage(const Json& body);
    /// The same for a body of a parsed frame that is no longer needed: the message keeps it as its
    /// raw message without a copy.
    void handleMessage(Json&& body);
    /// The same for a body parsed from `bodyText`, its own text, which the message keeps as its raw
    /// message instead of the tree.
    void handleMessage(const Json& body, std::string_view bodyText);
    /// The same for the body of the frame `frame` at `bodyText`, read from simdjson's values.
    void handleMessage(const JsonText& frame, std::string_view bodyText);

  private:
    void deliverMessage(Result<std::shared_ptr<BaseMessage>> result);
    SessionTicket session_;
};

/// The frame text as a JSON object, or none (with a debug line when it is no JSON at all).
std::optional<Json> convertToDictionary(std::string_view text);
/// The same for a text already held for parsing.
std::optional<Json> convertToDictionary(const JsonText& text);

/// One incoming text frame, read off the socket in `session`: parsed, filtered by device id and
/// routed by "type". Never throws.
void didReceiveIncomingFrame(std::string_view text, const SessionTicket& session = SessionTicket::current());

}  // namespace palvero::detail
