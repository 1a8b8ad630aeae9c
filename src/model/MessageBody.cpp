// Shared pieces of the message bodies and debug texts.
#include "model/MessageBody.hpp"

namespace palvero::detail {

void putMessageHeader(Json& body, const BaseMessage& message) {
    if (auto v = message.receiverType()) body["receiverType"] = toString(*v);
    if (auto v = message.messageType()) body["type"] = toString(*v);
    body["receiver"] = message.receiverUid();
    if (auto v = message.messageCategory()) body["category"] = toString(*v);
}

void putDataText(Json& body, const Json& data) {
    try {
        body["data"] = data.dump();
    } catch (const Json::exception&) {
        // Content that is not valid UTF-8 cannot be sent as JSON; the body goes out without it.
    }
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
