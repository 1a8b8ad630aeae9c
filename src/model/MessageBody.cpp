// Shared parts of the message bodies and debug texts.
#include "model/MessageBody.hpp"

#include <utility>

#include "model/DebugText.hpp"

namespace palvero::detail {

// Builds the parts that message bodies and debug texts share. A body gets its header fields
// first-hand, with "receiver" written even when empty, while its data passes through
// compactJsonText and is stored as a string. The debug helpers format times and receipts.
void putMessageHeader(Json& body, const BaseMessage& message) {
    if (auto v = message.receiverType()) body["receiverType"] = toString(*v);
    if (auto v = message.messageType()) body["type"] = toString(*v);
    body["receiver"] = message.receiverUid();
    if (auto v = message.messageCategory()) body["category"] = toString(*v);
}

// dump() throws on invalid UTF-8; catching it here lets callers test for none instead.
std::optional<std::string> compactJsonText(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

std::optional<std::string> compactJsonText(JsonView value) {
    // A tree node is printed in place; other views must first be built into a temporary value.
    if (const Json* tree = value.tree()) return compactJsonText(*tree);
    return compactJsonText(value.toJson());
}

void putDataText(Json& body, const Json& data) {
    // Content that cannot be serialised goes out without "data"; nothing is reported.
    if (auto text = compactJsonText(data)) body["data"] = std::move(*text);
}

void appendDebugTimes(std::string& text, const BaseMessage& message) {
    const std::pair<std::string_view, double> times[] = {
        {"readAt", message.readAt()},         {"deliveredAt", message.deliveredAt()},
        {"readByMeAt", message.readByMeAt()}, {"deliveredToMeAt", message.deliveredToMeAt()},
        {"updatedAt", message.updatedAt()},
    };
    for (const auto& [label, value] : times)
        text.append("\t ").append(label).append(" = ").append(debugDouble(value)).append("\n");
}

// A null receipt prints as "nil" and keeps its position; an empty list gives "[]".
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
