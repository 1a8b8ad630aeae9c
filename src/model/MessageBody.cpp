// Shared parts of the message bodies and debug texts.
#include "model/MessageBody.hpp"

namespace palvero::detail {

void putMessageHeader(Json& body, const BaseMessage& message) {
    if (auto v = message.receiverType()) body["receiverType"] = toString(*v);
    if (auto v = message.messageType()) body["type"] = toString(*v);
    body["receiver"] = message.receiverUid();
    if (auto v = message.messageCategory()) body["category"] = toString(*v);
}

std::optional<std::string> compactJsonText(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

void putDataText(Json& body, const Json& data) {
    // Content that cannot be serialised goes out without "data"; nothing is reported.
    if (auto text = compactJsonText(data)) body["data"] = std::move(*text);
}

std::string debugReceipts(const BaseMessage::Receipts& receipts) {
    std::string out = "[";
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        if (i) out.append(", ");
        out.append(receipts[i] ? receipts[i]->stringValue() : std::string("nil"));
    }
    out.append("]");
    return out;
}

}  // namespace palvero::detail
