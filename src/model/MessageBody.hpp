// Pieces shared by the message request bodies and debug texts.
#pragma once

#include <string>

#include "palvero/Json.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero::detail {

/// Writes "receiverType", "type", "receiver" and "category" of `message` into `body`; an unset
/// enumerated field leaves its key out.
void putMessageHeader(Json& body, const BaseMessage& message);

/// Puts `data` under "data" of `body` as compact JSON text. When it cannot be serialised (a text that
/// is not UTF-8) the body goes out without "data".
void putDataText(Json& body, const Json& data);

/// The text of an enumerated field, "" while unset.
template <class E>
std::string_view textOrEmpty(const std::optional<E>& value) {
    return value ? toString(*value) : std::string_view();
}

/// A bracketed list of the receipts' debug texts.
std::string debugReceipts(const BaseMessage::Receipts& receipts);

}  // namespace palvero::detail
