// The typed face of a loaded calls library: objects by class name, messages by name with one typed
// value, text properties, events and replies. Event and reply texts are handed on to the event loop;
// the calls library's own threads run nothing of the library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palvero/calls/PalverixCalls.h"
#include "platform/CallsObject.hpp"

namespace palvero::platform {

class CallsFramework {
  public:
    /// The JSON text an event or a reply carried; none for an event that carries nothing.
    using TextHandler = std::function<void(std::optional<std::string>)>;

    /// Wraps a checked table; `origin` is the file it came from (for messages).
    CallsFramework(const palverix_calls_interface& table, std::filesystem::path origin);

    /// A new object of `className`, or null when the calls library does not know the class.
    std::shared_ptr<CallsObject> make(const std::string& className) const;

    // Each send answers whether the calls library took the message.
    bool send(const CallsObject& object, const std::string& message) const;
    bool sendText(const CallsObject& object, const std::string& message, const std::string& text) const;
    bool sendBool(const CallsObject& object, const std::string& message, bool value) const;
    /// `json` is the compact JSON text of a dictionary or an array.
    bool sendJson(const CallsObject& object, const std::string& message, const std::string& json) const;
    bool sendView(const CallsObject& object, const std::string& message, void* view) const;
    bool sendObject(const CallsObject& object, const std::string& message, const CallsObject& value) const;

    /// The text of a property, or none when the calls library does not know it.
    std::optional<std::string> readText(const CallsObject& object, const std::string& property) const;

    /// Registers `handler` for an event of an event source; it runs on the event loop, once for every
    /// time the calls library fires the event, until the object is released.
    bool onEvent(const CallsObject& events, const std::string& event, TextHandler handler) const;
    /// Sends a message whose value is a reply; `reply` runs on the event loop when the reply comes.
    bool sendWithReply(const CallsObject& object, const std::string& message, TextHandler reply) const;

    /// The file the calls library was loaded from.
    const std::filesystem::path& origin() const noexcept { return origin_; }

  private:
    bool sendValue(const CallsObject& object, const std::string& message, const palverix_value& value) const;

    const palverix_calls_interface* table_;
    std::filesystem::path origin_;
};

}  // namespace palvero::platform
