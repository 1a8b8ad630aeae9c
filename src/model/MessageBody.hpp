// Helpers shared by the message request bodies and debug texts.
#pragma once

#include <string>

#include "model/JsonView.hpp"
#include "palvero/Json.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero::detail {

/// Writes "receiverType", "type", "receiver" and "category" of `message` into `body`; an unset
/// enumerated field leaves its key out.
void putMessageHeader(Json& body, const BaseMessage& message);

/// `value` as compact JSON text, or none when it cannot be serialised (a text that is not UTF-8).
std::optional<std::string> compactJsonText(const Json& value);
/// The same for a viewed value: the text its nlohmann value prints.
std::optional<std::string> compactJsonText(JsonView value);

/// Puts `data` under "data" of `body` as compact JSON text. When it cannot be serialised (a text that
/// is not UTF-8) the body goes out without "data".
void putDataText(Json& body, const Json& data);

/// The text of an enumerated field, "" while unset.
template <class E>
std::string_view textOrEmpty(const std::optional<E>& value) {
    return value ? toString(*value) : std::string_view();
}

/// A value that may be absent, in debug form: "nil" when absent.
inline std::string debugOptional(const std::optional<std::string>& v) {
    return v ? *v : std::string("nil");
}

/// The debug-text lines of the message's delivery, read, edit and update times, each "\t label = value\n".
void appendDebugTimes(std::string& text, const BaseMessage& message);

/// A bracketed list of the receipts' debug texts.
std::string debugReceipts(const BaseMessage::Receipts& receipts);

}  // namespace palvero::detail
