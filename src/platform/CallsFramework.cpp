// The typed face of a loaded calls library.
#include "platform/CallsFramework.hpp"

#include <utility>
#include <vector>

#include "platform/EventLoop.hpp"

namespace palvero::platform {
namespace {

// What the calls library holds for one registered event or one awaited reply. The handler is shared
// so that a text already on its way to the loop outlives the release of the context.
struct HandlerContext {
    std::shared_ptr<const CallsFramework::TextHandler> handler;
};

// Copies the text and a share of the handler into the posted task, so neither `json` nor the
// context has to last until the loop runs it.
extern "C" void deliverText(void* context, const char* json) {
    const auto* held = static_cast<const HandlerContext*>(context);
    std::optional<std::string> text;
    // Null stays an absent text, while an empty string arrives as a present, empty one.
    if (json) text.emplace(json);
    eventLoop()->post(
        [handler = held->handler, text = std::move(text)]() mutable { (*handler)(std::move(text)); });
}

// Drops only the context's share of the handler; a task already posted holds its own.
extern "C" void releaseContext(void* context) {
    delete static_cast<HandlerContext*>(context);
}

// Zeroes every field first, so a sender sets just the kind and the one field that goes with it.
palverix_value noValue() {
    palverix_value v{};
    v.kind = PALVERIX_VALUE_NONE;
    return v;
}

}  // namespace

// Keeps a pointer to the table, not a copy, so the table must outlive this object and every
// CallsObject made from it.
CallsFramework::CallsFramework(const palverix_calls_interface& table, std::filesystem::path origin)
    : table_(&table), origin_(std::move(origin)) {}

std::shared_ptr<CallsObject> CallsFramework::make(const std::string& className) const {
    palverix_object* object = table_->make_object(className.c_str());
    if (!object) return nullptr;
    // From here the CallsObject owns the raw object and releases it through the same table.
    return std::make_shared<CallsObject>(*table_, object);
}

bool CallsFramework::sendValue(const CallsObject& object, const std::string& message,
                               const palverix_value& value) const {
    return table_->send_message(object.get(), message.c_str(), &value) == PALVERIX_OK;
}

bool CallsFramework::send(const CallsObject& object, const std::string& message) const {
    return table_->send_message(object.get(), message.c_str(), nullptr) == PALVERIX_OK;
}

bool CallsFramework::sendText(const CallsObject& object, const std::string& message,
                              const std::string& text) const {
    palverix_value v = noValue();
    v.kind = PALVERIX_VALUE_TEXT;
    // Borrowed from the caller's string and passed without a length, so a reader of the C string
    // stops at the first zero byte.
    v.text = text.c_str();
    return sendValue(object, message, v);
}

bool CallsFramework::sendBool(const CallsObject& object, const std::string& message, bool value) const {
    palverix_value v = noValue();
    v.kind = PALVERIX_VALUE_BOOL;
    v.boolean = value ? 1 : 0;
    return sendValue(object, message, v);
}

bool CallsFramework::sendJson(const CallsObject& object, const std::string& message,
                              const std::string& json) const {
    palverix_value v = noValue();
    v.kind = PALVERIX_VALUE_JSON;
    // JSON travels in the same field as plain text; only the kind tells them apart.
    v.text = json.c_str();
    return sendValue(object, message, v);
}

bool CallsFramework::sendView(const CallsObject& object, const std::string& message, void* view) const {
    palverix_value v = noValue();
    v.kind = PALVERIX_VALUE_VIEW;
    v.view = view;
    return sendValue(object, message, v);
}

bool CallsFramework::sendObject(const CallsObject& object, const std::string& message,
                                const CallsObject& value) const {
    palverix_value v = noValue();
    v.kind = PALVERIX_VALUE_OBJECT;
    // Lent, not handed over: `value` keeps ownership and still releases the object.
    v.object = value.get();
    return sendValue(object, message, v);
}

std::optional<std::string> CallsFramework::readText(const CallsObject& object,
                                                    const std::string& property) const {
    // Property texts are short (a region); a longer answer than this is not believed.
    constexpr std::int64_t kLongest = 64 * 1024;
    std::vector<char> buffer(64);
    // A second try with room for the whole text; a text that keeps growing is refused.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::int64_t length =
            table_->read_text(object.get(), property.c_str(), buffer.data(), buffer.size());
        // Checked before the buffer grows, so a reported length above 65536 never leads to an
        // allocation.
        if (length < 0 || length > kLongest) return std::nullopt;
        // Strictly less, to leave room for the terminator: a length of 63 fits the first 64 bytes,
        // while 64 leads to a second try with 65.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
    }
    // Reached when the second answer does not fit either, for example 100 at first (buffer of 101)
    // and then 150.
    return std::nullopt;
}

// Once the registration is accepted, the context belongs to the calls library, which gets
// releaseContext to free it; if refused, it is deleted here.
bool CallsFramework::onEvent(const CallsObject& events, const std::string& event, TextHandler handler) const {
    auto* context = new HandlerContext{std::make_shared<const TextHandler>(std::move(handler))};
    if (table_->register_event(events.get(), event.c_str(), &deliverText, context, &releaseContext) ==
        PALVERIX_OK)
        return true;
    delete context;
    return false;
}

// Ownership of the context passes as in onEvent. True means only that the message was taken; the
// reply reaches the handler later, through deliverText.
bool CallsFramework::sendWithReply(const CallsObject& object, const std::string& message,
                                   TextHandler reply) const {
    auto* context = new HandlerContext{std::make_shared<const TextHandler>(std::move(reply))};
    if (table_->send_message_with_reply(object.get(), message.c_str(), &deliverText, context,
                                        &releaseContext) == PALVERIX_OK)
        return true;
    delete context;
    return false;
}

}  // namespace palvero::platform
