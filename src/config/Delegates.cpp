// The empty default bodies of the delegates' optional methods.
#include "palvero/config/Delegates.hpp"

#include "palvero/config/PalveroExtension.hpp"

namespace palvero {

// Supplies do-nothing bodies for the optional delegate methods and pass-through bodies for the
// extension's message hooks, so a host app overrides just what it needs. An event whose method is
// not overridden is dropped silently. The defaults hold no state and do not call one another. The
// hooks that return messages hand back their input, so an extension that leaves them alone changes
// nothing.
PalveroMessageDelegate::~PalveroMessageDelegate() = default;
// The optional error is ignored here, and the call is not passed on to the one-argument overload:
// an app that overrides only that one sees nothing from this call.
void PalveroMessageDelegate::onTextMessageReceived(const std::shared_ptr<TextMessage>&,
                                                   const std::optional<PalveroException>&) {}
void PalveroMessageDelegate::onMediaMessageReceived(const std::shared_ptr<MediaMessage>&,
                                                    const std::optional<PalveroException>&) {}
void PalveroMessageDelegate::onCustomMessageReceived(const std::shared_ptr<CustomMessage>&,
                                                     const std::optional<PalveroException>&) {}
// In C++ a subclass that declares one overload hides the other under its own type; a call through
// the base class still finds both.
void PalveroMessageDelegate::onTextMessageReceived(const std::shared_ptr<TextMessage>&) {}
void PalveroMessageDelegate::onMediaMessageReceived(const std::shared_ptr<MediaMessage>&) {}
void PalveroMessageDelegate::onCustomMessageReceived(const std::shared_ptr<CustomMessage>&) {}
void PalveroMessageDelegate::onTypingStarted(const std::shared_ptr<TypingIndicator>&) {}
void PalveroMessageDelegate::onTypingEnded(const std::shared_ptr<TypingIndicator>&) {}
void PalveroMessageDelegate::onTransisentMessageReceived(const std::shared_ptr<TransientMessage>&) {}
void PalveroMessageDelegate::onMessageDelivered(const std::shared_ptr<MessageReceipt>&) {}
void PalveroMessageDelegate::onMessageRead(const std::shared_ptr<MessageReceipt>&) {}
void PalveroMessageDelegate::onMessageEdited(const std::shared_ptr<BaseMessage>&) {}
void PalveroMessageDelegate::onMessageDeleted(const std::shared_ptr<BaseMessage>&) {}
void PalveroMessageDelegate::onMessagesRead(const std::shared_ptr<MessageReceipt>&) {}
void PalveroMessageDelegate::onMessagesDelivered(const std::shared_ptr<MessageReceipt>&) {}
void PalveroMessageDelegate::onMessageReadByAll(const std::string&, const std::string&, std::int64_t) {}
void PalveroMessageDelegate::onMessageDeliveredToAll(const std::string&, const std::string&, std::int64_t) {}

PalveroCallDelegate::~PalveroCallDelegate() = default;
PalveroUserDelegate::~PalveroUserDelegate() = default;

PalveroGroupDelegate::~PalveroGroupDelegate() = default;
void PalveroGroupDelegate::onGroupMemberScopeChanged(const std::shared_ptr<ActionMessage>&,
                                                     const std::shared_ptr<User>&, const std::string&,
                                                     const std::string&, const std::shared_ptr<Group>&) {}
void PalveroGroupDelegate::onAddedToGroup(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>&,
                                          const std::shared_ptr<Group>&) {}

PalveroLoginDelegate::~PalveroLoginDelegate() = default;
// The exception is dropped here, so an app learns of a failed logout through this delegate only if
// it overrides the method.
void PalveroLoginDelegate::onLogoutFailed(const PalveroException&) {}

PalveroConnectionDelegate::~PalveroConnectionDelegate() = default;
void PalveroConnectionDelegate::connecting() {}
void PalveroConnectionDelegate::connected() {}
void PalveroConnectionDelegate::onfeatureThrottled() {}
void PalveroConnectionDelegate::disconnected() {}

PalveroExtension::~PalveroExtension() = default;
void PalveroExtension::onInit(const std::string&, const std::shared_ptr<User>&) {}
void PalveroExtension::onLogin(const std::shared_ptr<User>&) {}
// The same pointer comes back, not a copy of the message, and null comes back as null.
std::shared_ptr<BaseMessage> PalveroExtension::beforeMessageSent(
    const std::shared_ptr<BaseMessage>& message) {
    return message;
}
std::shared_ptr<BaseMessage> PalveroExtension::afterMessageSent(const std::shared_ptr<BaseMessage>& message) {
    return message;
}
std::shared_ptr<BaseMessage> PalveroExtension::onMessageReceived(
    const std::shared_ptr<BaseMessage>& message) {
    return message;
}
// The list is copied but its messages are not: three pointers in give three pointers to the same
// objects, in the same order, and an empty list stays empty.
std::vector<std::shared_ptr<BaseMessage>> PalveroExtension::onMessageListFetched(
    const std::vector<std::shared_ptr<BaseMessage>>& messages) {
    return messages;
}
void PalveroExtension::onLogout() {}

}  // namespace palvero
