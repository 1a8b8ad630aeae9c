/// @file
/// @brief The interfaces through which live events reach the host app.
///
/// The library holds each registered delegate weakly: once the host app drops its last reference,
/// that kind of event is dropped too.
///
/// @par Threads
/// The library calls delegates on its own event-loop thread (the thread that also runs the
/// operations' reply callbacks), one event at a time and in the order the events arrived, with no lock
/// of the library held: a delegate may call the library again, but must not block, or every later reply,
/// event and timer waits. The one exception is the login delegate's onLogoutSuccess when the host app
/// logs out: it runs on the thread that called Palvero::logout, before logout returns.
///
/// @par Entities
/// The users, groups, messages and receipts handed to a delegate or a callback are the host app's to
/// keep. The library does not change an entity after it has handed it over, so one may be read from
/// several threads at once; an entity that a thread changes (through its setters) must not be read or
/// changed by another thread at the same time without the host app's own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "palvero/Export.hpp"
#include "palvero/PalveroException.hpp"

namespace palvero {

class ActionMessage;
class BaseMessage;
class Call;
class CustomMessage;
class Group;
class MediaMessage;
class MessageReceipt;
class TextMessage;
class TransientMessage;
class TypingIndicator;
class User;

/// Messages, receipts, typing and transient messages. Every method is optional: override what you need.
/// Methods noted "not called" are declared for the host app's own use; the library never calls them.
class PALVERO_EXPORT PalveroMessageDelegate {
  public:
    virtual ~PalveroMessageDelegate();

    /// Not called.
    virtual void onTextMessageReceived(const std::shared_ptr<TextMessage>& textMessage,
                                       const std::optional<PalveroException>& error);
    /// Not called.
    virtual void onMediaMessageReceived(const std::shared_ptr<MediaMessage>& mediaMessage,
                                        const std::optional<PalveroException>& error);
    /// Not called.
    virtual void onCustomMessageReceived(const std::shared_ptr<CustomMessage>& customMessage,
                                         const std::optional<PalveroException>& error);
    /// A text message arrived (also a polled one).
    virtual void onTextMessageReceived(const std::shared_ptr<TextMessage>& textMessage);
    /// A media message arrived.
    virtual void onMediaMessageReceived(const std::shared_ptr<MediaMessage>& mediaMessage);
    /// A custom message arrived.
    virtual void onCustomMessageReceived(const std::shared_ptr<CustomMessage>& customMessage);
    /// Someone started typing.
    virtual void onTypingStarted(const std::shared_ptr<TypingIndicator>& typingIndicator);
    /// Someone stopped typing.
    virtual void onTypingEnded(const std::shared_ptr<TypingIndicator>& typingIndicator);
    /// A transient message arrived.
    virtual void onTransisentMessageReceived(const std::shared_ptr<TransientMessage>& transientMessage);
    /// Not called.
    virtual void onMessageDelivered(const std::shared_ptr<MessageReceipt>& receipt);
    /// Not called.
    virtual void onMessageRead(const std::shared_ptr<MessageReceipt>& receipt);
    /// A message was edited.
    virtual void onMessageEdited(const std::shared_ptr<BaseMessage>& message);
    /// A message was deleted.
    virtual void onMessageDeleted(const std::shared_ptr<BaseMessage>& message);
    /// A read receipt arrived.
    virtual void onMessagesRead(const std::shared_ptr<MessageReceipt>& receipt);
    /// A delivery receipt arrived.
    virtual void onMessagesDelivered(const std::shared_ptr<MessageReceipt>& receipt);
    /// Not called. `receiverType` is a raw value of Palvero::ReceiverType.
    virtual void onMessageReadByAll(const std::string& messageId, const std::string& receiverId,
                                    std::int64_t receiverType);
    /// Not called. `receiverType` is a raw value of Palvero::ReceiverType.
    virtual void onMessageDeliveredToAll(const std::string& messageId, const std::string& receiverId,
                                         std::int64_t receiverType);
};

/// Calls. Either the call or the error may be absent.
class PALVERO_EXPORT PalveroCallDelegate {
  public:
    virtual ~PalveroCallDelegate();

    /// A call to the logged-in user arrived.
    virtual void onIncomingCallReceived(const std::shared_ptr<Call>& incomingCall,
                                        const std::optional<PalveroException>& error) = 0;
    /// The callee accepted.
    virtual void onOutgoingCallAccepted(const std::shared_ptr<Call>& acceptedCall,
                                        const std::optional<PalveroException>& error) = 0;
    /// The callee rejected, or the ring time ran out.
    virtual void onOutgoingCallRejected(const std::shared_ptr<Call>& rejectedCall,
                                        const std::optional<PalveroException>& error) = 0;
    /// The caller cancelled.
    virtual void onIncomingCallCancelled(const std::shared_ptr<Call>& canceledCall,
                                         const std::optional<PalveroException>& error) = 0;
};

/// Presence.
class PALVERO_EXPORT PalveroUserDelegate {
  public:
    virtual ~PalveroUserDelegate();

    /// A user came online.
    virtual void onUserOnline(const std::shared_ptr<User>& user) = 0;
    /// A user went offline.
    virtual void onUserOffline(const std::shared_ptr<User>& user) = 0;
};

/// Group events; the first argument is the action message that carried the event.
class PALVERO_EXPORT PalveroGroupDelegate {
  public:
    virtual ~PalveroGroupDelegate();

    /// A user joined a group.
    virtual void onGroupMemberJoined(const std::shared_ptr<ActionMessage>& action,
                                     const std::shared_ptr<User>& joinedUser,
                                     const std::shared_ptr<Group>& joinedGroup) = 0;
    /// A user left a group.
    virtual void onGroupMemberLeft(const std::shared_ptr<ActionMessage>& action,
                                   const std::shared_ptr<User>& leftUser,
                                   const std::shared_ptr<Group>& leftGroup) = 0;
    /// A member was kicked from a group.
    virtual void onGroupMemberKicked(const std::shared_ptr<ActionMessage>& action,
                                     const std::shared_ptr<User>& kickedUser,
                                     const std::shared_ptr<User>& kickedBy,
                                     const std::shared_ptr<Group>& kickedFrom) = 0;
    /// A member was banned from a group.
    virtual void onGroupMemberBanned(const std::shared_ptr<ActionMessage>& action,
                                     const std::shared_ptr<User>& bannedUser,
                                     const std::shared_ptr<User>& bannedBy,
                                     const std::shared_ptr<Group>& bannedFrom) = 0;
    /// A member was unbanned from a group.
    virtual void onGroupMemberUnbanned(const std::shared_ptr<ActionMessage>& action,
                                       const std::shared_ptr<User>& unbannedUser,
                                       const std::shared_ptr<User>& unbannedBy,
                                       const std::shared_ptr<Group>& unbannedFrom) = 0;
    /// Not called (the form with the user who changed the scope is).
    virtual void onGroupMemberScopeChanged(const std::shared_ptr<ActionMessage>& action,
                                           const std::shared_ptr<User>& user,
                                           const std::string& scopeChangedTo,
                                           const std::string& scopeChangedFrom,
                                           const std::shared_ptr<Group>& group);
    /// A member's scope changed, with the user who changed it.
    virtual void onGroupMemberScopeChanged(const std::shared_ptr<ActionMessage>& action,
                                           const std::shared_ptr<User>& scopeChangeduser,
                                           const std::shared_ptr<User>& scopeChangedBy,
                                           const std::string& scopeChangedTo,
                                           const std::string& scopeChangedFrom,
                                           const std::shared_ptr<Group>& group) = 0;
    /// Not called.
    virtual void onAddedToGroup(const std::shared_ptr<ActionMessage>& action,
                                const std::shared_ptr<User>& addedBy, const std::shared_ptr<Group>& addedTo);
    /// A user was added to a group.
    virtual void onMemberAddedToGroup(const std::shared_ptr<ActionMessage>& action,
                                      const std::shared_ptr<User>& addedBy,
                                      const std::shared_ptr<User>& addedUser,
                                      const std::shared_ptr<Group>& addedTo) = 0;
};

/// Login and logout.
class PALVERO_EXPORT PalveroLoginDelegate {
  public:
    virtual ~PalveroLoginDelegate();

    /// After every successful login.
    virtual void onLoginSuccess(const std::shared_ptr<User>& user) = 0;
    /// A login, a login reply or a refresh of the logged-in user failed.
    virtual void onLoginFailed(const std::optional<PalveroException>& error) = 0;
    /// Logout, and the session reset before a new login.
    virtual void onLogoutSuccess() = 0;
    /// Not called.
    virtual void onLogoutFailed(const PalveroException& error);
};

/// The realtime connection. Every method is optional.
class PALVERO_EXPORT PalveroConnectionDelegate {
  public:
    virtual ~PalveroConnectionDelegate();

    /// The socket starts connecting.
    virtual void connecting();
    /// The realtime channel is authenticated.
    virtual void connected();
    /// Realtime is not used (the settings ask for polling, or reconnecting gave up): polling takes over.
    virtual void onfeatureThrottled();
    /// A connected socket dropped.
    virtual void disconnected();
};

}  // namespace palvero
