// The facade: the one class through which a host app uses the library.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/FeatureType.hpp"
#include "palvero/Json.hpp"
#include "palvero/PVExtension.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"

namespace palvero {

class PalveroCallDelegate;
class PalveroConnectionDelegate;
class PalveroGroupDelegate;
class PalveroLoginDelegate;
class PalveroMessageDelegate;
class PalveroUserDelegate;
class AppSettings;
class AudioDevice;
class BaseMessage;
class Call;
class CallSettings;
class CallView;
class Conversation;
class CustomMessage;
class Group;
class GroupMember;
class MediaMessage;
class MessageReceipt;
class TextMessage;
class TransientMessage;
class TypingIndicator;
class User;

/// The library's static facade. Its enumerations are those of PalveroTypes (Palvero::ReceiverType, ...).
class PALVERO_EXPORT Palvero : public PalveroTypes {
  public:
    Palvero() = delete;

    // The delegates of live events (palvero/config/Delegates.hpp). Each is held weakly: keep your own
    // reference for as long as it should receive events. Setting null stops that kind of event.
    /// The delegate of messages, receipts, typing and transient messages, or null.
    static std::shared_ptr<PalveroMessageDelegate> messagedelegate();
    /// Sets messagedelegate().
    static void setMessagedelegate(const std::shared_ptr<PalveroMessageDelegate>& delegate);
    /// The delegate of calls, or null.
    static std::shared_ptr<PalveroCallDelegate> calldelegate();
    /// Sets calldelegate().
    static void setCalldelegate(const std::shared_ptr<PalveroCallDelegate>& delegate);
    /// The delegate of users' presence, or null.
    static std::shared_ptr<PalveroUserDelegate> userdelegate();
    /// Sets userdelegate().
    static void setUserdelegate(const std::shared_ptr<PalveroUserDelegate>& delegate);
    /// The delegate of group changes, or null.
    static std::shared_ptr<PalveroGroupDelegate> groupdelegate();
    /// Sets groupdelegate().
    static void setGroupdelegate(const std::shared_ptr<PalveroGroupDelegate>& delegate);
    /// The delegate of the realtime link's state, or null.
    static std::shared_ptr<PalveroConnectionDelegate> connectiondelegate();
    /// Sets connectiondelegate().
    static void setConnectiondelegate(const std::shared_ptr<PalveroConnectionDelegate>& delegate);
    /// The delegate of logins and logouts, or null.
    static std::shared_ptr<PalveroLoginDelegate> logindelegate();
    /// Sets logindelegate().
    static void setLogindelegate(const std::shared_ptr<PalveroLoginDelegate>& delegate);

    // The callbacks of the operations. Every operation takes them by const reference and copies what
    // it keeps; an empty std::function is allowed and means "not interested".

    /// The failure of an operation.
    using ErrorCallback = std::function<void(const PalveroException&)>;
    /// Some replies can fail without an error the library could name; those report none.
    using OptionalErrorCallback = std::function<void(const std::optional<PalveroException>&)>;
    /// A yes/no answer (start-up's success, a feature flag).
    using BoolCallback = std::function<void(bool)>;
    /// A text answer of the service or the library ("User logged out successfully.", ...).
    using TextCallback = std::function<void(const std::string&)>;
    /// A user (the logged-in user after a login).
    using UserCallback = std::function<void(const std::shared_ptr<User>&)>;
    /// A message of any kind.
    using MessageCallback = std::function<void(const std::shared_ptr<BaseMessage>&)>;
    /// A sent text message as the service stored it.
    using TextMessageCallback = std::function<void(const std::shared_ptr<TextMessage>&)>;
    /// A sent media message as the service stored it.
    using MediaMessageCallback = std::function<void(const std::shared_ptr<MediaMessage>&)>;
    /// A sent custom message as the service stored it.
    using CustomMessageCallback = std::function<void(const std::shared_ptr<CustomMessage>&)>;
    /// The receipts of a message.
    using ReceiptsCallback = std::function<void(const std::vector<std::shared_ptr<MessageReceipt>>&)>;

    // Start-up. The instance carries nothing: every operation is static. Each form reports before it
    // returns, on the calling thread. `init` and the constructors do the same.

    /// Starts the library for `appId` with the region and presence settings that `appSettings` applied
    /// when it was built; restores a stored login (socket, heartbeat) before reporting success.
    /// Errors: "ERROR_EMPTY_APPID", "ERROR_REGION_MISSING", and "ERROR_INVALID_APPID" /
    /// "ERROR_INVALID_REGION" for characters other than letters, digits and "-".
    /// A keyring that cannot be read (locked, no session bus, hung) never ends the stored login: the
    /// user is restored as usual, what needs the token fails as without one, and the next start with the
    /// keyring back resumes the session. It waits for a hung keyring at most 10 seconds in all.
    static void init(const std::string& appId, const AppSettings& appSettings, const BoolCallback& onSuccess,
                     const ErrorCallback& onError);
    /// The older start-up: stores the app id and connects the socket of a stored login, nothing more.
    static void init(const std::string& appId, const BoolCallback& onSuccess, const ErrorCallback& onError);

    /// The same start-up as init(appId, appSettings, onSuccess, onError).
    Palvero(const std::string& appId, const AppSettings& appSettings, const BoolCallback& onSuccess,
            const ErrorCallback& onError);
    /// The same older start-up as init(appId, onSuccess, onError).
    Palvero(const std::string& appId, const BoolCallback& onSuccess, const ErrorCallback& onError);

    /// True once a start-up has passed its checks.
    static bool isInitialised();
    /// The realtime link's status; disconnected until the socket first connects.
    static std::optional<ConnectionStatus> getConnectionStatus();
    /// The logged-in user, or null.
    static std::shared_ptr<User> getLoggedInUser();
    /// Connects the socket of the stored login unless it is connected.
    static void startServices();
    /// Does nothing (kept for host apps that call it).
    static void stopServices();
    /// Stops the library's threads before the host app exits: the network workers first (requests still
    /// running end with their error callback), then the event loop once it has run what they left. The
    /// login state is kept, and the run that ended is forgotten (socket, timers, busy marks, the session
    /// in memory): init() again brings the stored login back as a new process's start does, with its
    /// socket and heartbeat. The delegates, app settings, source values and extensions stay. The
    /// threads start again on the next use. Not to be called from inside a callback.
    static void shutdown();
    /// The origin of the integration, sent with the login and heartbeat requests. Each of those requests
    /// keeps the values it first sent.
    static void setSource(const std::string& resource, const std::string& platform,
                          const std::string& language);

    // Login and logout. Replies arrive on the library's event-loop thread; argument errors on the
    // calling thread before the call returns.

    /// Logs in with a user id and the app's API key (an auth token is requested first). The login
    /// delegate hears onLoginSuccess. Errors: "ERROR_BLANK_UID", "ERROR_API_KEY_NOT_FOUND",
    /// "ERROR_UID_WITH_SPACE", "ERROR_API_WITH_SPACE", and those of the service.
    static void loginUID(const std::string& uid, const std::string& apiKey, const UserCallback& onSuccess,
                         const ErrorCallback& onError);
    /// Logs in with an auth token. Errors: "ERROR_BLANK_AUTHTOKEN", "ERROR_AUTHTOKEN_WITH_SPACE", and
    /// those of the service. A login while another is running sends nothing and reports
    /// "ERROR_LOGIN_IN_PROGRESS"; a login that a logout ended before it completed reports
    /// "ERROR_LOGIN_ENDED" and stores nothing.
    static void loginAuthToken(const std::string& authToken, const UserCallback& onSuccess,
                               const ErrorCallback& onError);
    /// Clears the local session (cache, socket, timers, stored keys), reports "User logged out
    /// successfully." and then tells the service. It also ends a login under way. Nothing of the ended
    /// session (a frame already read, a late reply) reaches a delegate or the stored state afterwards.
    /// `onError` is never called.
    static void logout(const TextCallback& onSuccess, const ErrorCallback& onError = {});

    // Messages.

    /// Sends a text message (a reply in a thread when its parentMessageId is set). Errors:
    /// "MESSAGE_TEXT_EMPTY", "ERROR_INVALID_MESSAGE_TYPE", "ERROR_BLANK_UID", and those of the service.
    static void sendTextMessage(const std::shared_ptr<TextMessage>& message,
                                const TextMessageCallback& onSuccess, const OptionalErrorCallback& onError);
    /// Uploads the media file and sends the message. Errors: "ERROR_FILE_URL_EMPTY",
    /// "ERROR_INVALID_MESSAGE_TYPE", "ERROR_BLANK_UID", and those of the service.
    static void sendMediaMessage(const std::shared_ptr<MediaMessage>& message,
                                 const MediaMessageCallback& onSuccess, const OptionalErrorCallback& onError);
    /// Sends a custom message. Errors: "CUSTOM_DATA_EMPTY", "ERROR_BLANK_UID", and those of the service.
    static void sendCustomMessage(const std::shared_ptr<CustomMessage>& message,
                                  const CustomMessageCallback& onSuccess,
                                  const OptionalErrorCallback& onError);
    /// Edits a sent message. Error: "ERROR_INVALID_MESSAGEID" for an id below 1.
    static void edit(const std::shared_ptr<BaseMessage>& message, const MessageCallback& onSuccess,
                     const ErrorCallback& onError);
    /// Deletes a message. Error: "ERROR_INVALID_MESSAGEID" for an id below 1.
    static void deleteMessageId(std::int64_t messageId, const MessageCallback& onSuccess,
                                const ErrorCallback& onError);
    /// The receipts of a message (empty when it has none).
    static void getMessageReceipts(std::int64_t messageId, const ReceiptsCallback& onSuccess,
                                   const OptionalErrorCallback& onError);
    /// The message for a message dictionary as the service sends it, or the error; both absent for a
    /// kind the library does not build.
    static Result<std::shared_ptr<BaseMessage>> processMessage(const Json& message);
    /// The same through callbacks; a kind the library does not build is an error.
    static void processMessage(const Json& message, const MessageCallback& onSuccess,
                               const ErrorCallback& onError);
    /// The conversation a message belongs to, with the message as its last message.
    static std::shared_ptr<Conversation> getConversationFromMessage(
        const std::shared_ptr<BaseMessage>& message);
    /// The id of the last message sent from or received on this device, as stored (0 when none). A
    /// fetch after it may skip messages of others that reached the service before a sent one but had
    /// not been received here yet when the send was answered.
    static std::int64_t getLastDeliveredMessageId();

    // Receipts, typing and transient messages: sent over the realtime socket only, when it is
    // connected and the service's mode allows them; otherwise nothing is sent and nothing reported.

    /// A read receipt for `baseMessage`.
    static void markAsRead(const std::shared_ptr<BaseMessage>& baseMessage);
    /// A read receipt for the given ids.
    static void markAsRead(std::int64_t messageId, const std::string& receiverId, ReceiverType receiverType,
                           const std::string& messageSender);
    /// A delivery receipt for `baseMessage`.
    static void markAsDelivered(const std::shared_ptr<BaseMessage>& baseMessage);
    /// A delivery receipt for the given ids (the sender is not sent).
    static void markAsDelivered(std::int64_t messageId, const std::string& receiverId,
                                ReceiverType receiverType, const std::string& messageSender);
    /// Tells the receiver that the logged-in user started typing.
    static void startTyping(const std::shared_ptr<TypingIndicator>& indicator);
    /// Tells the receiver that the logged-in user stopped typing.
    static void endTyping(const std::shared_ptr<TypingIndicator>& indicator);
    /// Sends a live message that the service does not store.
    static void sendTransientMessage(const std::shared_ptr<TransientMessage>& message);

    // Users and blocks. Replies arrive on the library's event-loop thread; argument errors on the
    // calling thread before the call returns. Each operation calls exactly one of its callbacks, once.
    // "Those of the request" below: "ERROR_USER_NOT_LOGGED_IN" (an operation that needs a login, without
    // one), "ERROR_INTERNET_UNAVAILABLE", and the service's own codes.

    /// Per uid of a block or unblock: whether the service applied it (uids it did not report are absent).
    using BlockResultCallback = std::function<void(const std::map<std::string, bool>&)>;

    /// Creates a user with the app's API key (no login needed); the user's uid is trimmed on the
    /// object first. Errors: "ERROR_BLANK_UID", and those of the request.
    static void createUserApiKey(const std::shared_ptr<User>& user, const std::string& apiKey,
                                 const UserCallback& onSuccess, const ErrorCallback& onError);
    /// The same request as createUserApiKey, the key sent as the API key. Errors: "ERROR_BLANK_UID",
    /// and those of the request.
    static void createUserAuthKey(const std::shared_ptr<User>& user, const std::string& authKey,
                                  const UserCallback& onSuccess, const ErrorCallback& onError);
    /// Updates a user with the app's API key; an update of the logged-in user also refreshes its
    /// stored copy. Errors: "ERROR_BLANK_UID", and those of the request.
    static void updateUserApiKey(const std::shared_ptr<User>& user, const std::string& apiKey,
                                 const UserCallback& onSuccess, const ErrorCallback& onError);
    /// The same request as updateUserApiKey, the key sent as the API key. Errors: "ERROR_BLANK_UID",
    /// and those of the request.
    static void updateUserAuthKey(const std::shared_ptr<User>& user, const std::string& authKey,
                                  const UserCallback& onSuccess, const ErrorCallback& onError);
    /// Updates the logged-in user's own details with its auth token and refreshes its stored copy.
    /// Errors: "ERROR_USER_NOT_LOGGED_IN", "ERROR_INVALID_USER_NAME" (no name set; an empty one is
    /// sent), and those of the request.
    static void updateCurrentUserDetails(const std::shared_ptr<User>& user, const UserCallback& onSuccess,
                                         const ErrorCallback& onError);
    /// Reads one user. Errors: "ERROR_BLANK_UID", and those of the request.
    static void getUser(const std::string& UID, const UserCallback& onSuccess, const ErrorCallback& onError);
    /// Blocks the given users. Errors: "ERROR_ARRAY_IS_EMPTY", and those of the request.
    static void blockUsers(const std::vector<std::string>& uids, const BlockResultCallback& onSuccess,
                           const ErrorCallback& onError);
    /// Unblocks the given users. Errors: "ERROR_ARRAY_IS_EMPTY", and those of the request.
    static void unblockUsers(const std::vector<std::string>& uids, const BlockResultCallback& onSuccess,
                             const ErrorCallback& onError);

    // Groups and members. Replies arrive on the library's event-loop thread; argument errors on the
    // calling thread before the call returns. Each operation calls exactly one of its callbacks, once.
    // "Those of the request" as for the users.

    /// One group.
    using GroupCallback = std::function<void(const std::shared_ptr<Group>&)>;
    /// Group ids.
    using GroupIdsCallback = std::function<void(const std::vector<std::string>&)>;
    /// Per uid of a bulk add: "success", or the service's message of why that user was not added.
    using GroupMembersResultCallback = std::function<void(const std::map<std::string, std::string>&)>;
    /// A number of users online.
    using OnlineCountCallback = std::function<void(std::int64_t)>;
    /// Per group id: the number of its members online.
    using OnlineGroupCountsCallback = std::function<void(const std::map<std::string, std::int64_t>&)>;

    /// Creates a group; its guid and name are trimmed on the object first and the created group is
    /// cached. Errors: "ERROR_BLANK_GUID", "ERROR_BLANK_GROUP_NAME", "ERROR_PASSWORD_MISSING", and
    /// those of the request.
    static void createGroup(const std::shared_ptr<Group>& group, const GroupCallback& onSuccess,
                            const ErrorCallback& onError);
    /// Updates a group; its guid is trimmed on the object first. Errors: "ERROR_BLANK_GUID",
    /// "ERROR_PASSWORD_MISSING", and those of the request.
    static void updateGroup(const std::shared_ptr<Group>& group, const GroupCallback& onSuccess,
                            const ErrorCallback& onError);
    /// Deletes a group. Errors: "ERROR_BLANK_GUID", and those of the request.
    static void deleteGroup(const std::string& GUID, const TextCallback& onSuccess,
                            const ErrorCallback& onError);
    /// Reads one group. Errors: "ERROR_BLANK_GUID", and those of the request.
    static void getGroup(const std::string& GUID, const GroupCallback& onSuccess,
                         const ErrorCallback& onError);
    /// Joins a group as the logged-in user (`password` for a password group); the cached group is
    /// marked joined. Errors: "ERROR_BLANK_GUID", "ERROR_PASSWORD_MISSING", and those of the request
    /// ("ERR_ALREADY_JOINED", ...).
    static void joinGroup(const std::string& GUID, groupType groupType,
                          const std::optional<std::string>& password, const GroupCallback& onSuccess,
                          const ErrorCallback& onError);
    /// Leaves a group; the cached group takes the joined mark of the reply. Errors: "ERROR_BLANK_GUID",
    /// and those of the request.
    static void leaveGroup(const std::string& GUID, const TextCallback& onSuccess,
                           const ErrorCallback& onError);
    /// The ids of the groups the local cache holds as joined (those of fetched group lists, created
    /// here or joined since), answered at once. Errors: "ERROR_USER_NOT_LOGGED_IN",
    /// "ERROR_DATABASE_UNAVAILABLE".
    static void getJoinedGroups(const GroupIdsCallback& onSuccess, const ErrorCallback& onError);
    /// Makes the user `UID` the owner of the group `GUID`. Errors: "ERROR_BLANK_UID",
    /// "ERROR_BLANK_GUID", and those of the request.
    static void transferGroupOwnership(const std::string& UID, const std::string& GUID,
                                       const TextCallback& onSuccess, const ErrorCallback& onError);
    /// Removes a member from a group. Errors: "ERROR_BLANK_UID", "ERROR_BLANK_GUID", and those of the
    /// request.
    static void kickGroupMember(const std::string& UID, const std::string& GUID,
                                const TextCallback& onSuccess, const ErrorCallback& onError);
    /// Bans a user from a group. Errors: "ERROR_BLANK_UID", "ERROR_BLANK_GUID", and those of the request.
    static void banGroupMember(const std::string& UID, const std::string& GUID, const TextCallback& onSuccess,
                               const ErrorCallback& onError);
    /// Lifts a user's ban from a group. Errors: "ERROR_BLANK_UID", "ERROR_BLANK_GUID", and those of
    /// the request.
    static void unbanGroupMember(const std::string& UID, const std::string& GUID,
                                 const TextCallback& onSuccess, const ErrorCallback& onError);
    /// Gives a member another scope. Errors: "ERROR_BLANK_UID", "ERROR_BLANK_GUID", "ERROR_INVALID_SCOPE"
    /// (a number outside the scopes), and those of the request.
    static void updateGroupMemberScope(const std::string& UID, const std::string& GUID,
                                       GroupMemberScopeType scope, const TextCallback& onSuccess,
                                       const ErrorCallback& onError);
    /// Adds members by their scopes and bans `bannedUIDs` in one request; the result tells per user
    /// how it went. Errors: "ERROR_BLANK_GUID", "ERROR_ARRAY_IS_EMPTY" (no members and no uids to
    /// ban), and those of the request.
    static void addMembersToGroup(const std::string& guid,
                                  const std::vector<std::shared_ptr<GroupMember>>& groupMembers,
                                  const std::optional<std::vector<std::string>>& bannedUIDs,
                                  const GroupMembersResultCallback& onSuccess, const ErrorCallback& onError);
    /// The number of the app's users online (0 when the service does not offer the count). Errors:
    /// "ERROR_JSON_EXCEPTION" for a reply without a count, and those of the request.
    static void getOnlineUserCount(const OnlineCountCallback& onSuccess, const ErrorCallback& onError);
    /// The number of members online of each given group. Errors: "ERROR_INVALID_GROUPLIST",
    /// "URL_NOT_FOUND" ("Not Found"), "ERROR_JSON_EXCEPTION" for a reply without counts, and those of
    /// the request.
    static void getOnlineGroupMemberCount(const std::vector<std::string>& guids,
                                          const OnlineGroupCountsCallback& onSuccess,
                                          const ErrorCallback& onError);

    // ---- Conversations and unread counts ----
    // Argument errors answer at once on the calling thread, replies on the library's event-loop thread.
    // A reply the library cannot read may come to onError without an error.

    /// A conversation of the logged-in user.
    using ConversationCallback = std::function<void(const std::shared_ptr<Conversation>&)>;
    /// Unread counts as a JSON object: id to count, or (getUnreadMessageCount) entity type to such an object.
    using UnreadCountCallback = std::function<void(const Json&)>;

    /// The logged-in user's conversation with the user or group `conversationWith` (trimmed before use).
    /// Errors: "ERROR_INVALID_CONVERSATION_WITH" (empty id), "ERROR_INVALID_CONVERSATION_TYPE" (type
    /// none), "ERROR_CONVERSATION_NOT_FOUND", and those of the service.
    static void getConversation(const std::string& conversationWith, ConversationType conversationType,
                                const ConversationCallback& onSuccess, const OptionalErrorCallback& onError);
    /// Deletes that conversation; onSuccess gets "Conversation deleted successfully.". Errors as
    /// getConversation's checks, and those of the service.
    static void deleteConversation(const std::string& conversationWith, ConversationType conversationType,
                                   const TextCallback& onSuccess, const ErrorCallback& onError);
    /// The unread count of the conversation with `uid`, as {uid: count} ({} when none is unread).
    /// Error: "ERROR_INVALID_UID" (empty id), and those of the service.
    static void getUnreadMessageCountForUser(const std::string& uid, bool hideMessagesFromBlockedUsers,
                                             const UnreadCountCallback& onSuccess,
                                             const OptionalErrorCallback& onError);
    /// The unread count of the group `guid`, as {guid: count}. Error: "ERROR_INVALID_GUID" (empty id).
    static void getUnreadMessageCountForGroup(const std::string& guid, bool hideMessagesFromBlockedUsers,
                                              const UnreadCountCallback& onSuccess,
                                              const OptionalErrorCallback& onError);
    /// Every unread count, grouped by entity type: {"user": {uid: count}, "group": {guid: count}}.
    static void getUnreadMessageCount(bool hideMessagesFromBlockedUsers, const UnreadCountCallback& onSuccess,
                                      const OptionalErrorCallback& onError);
    /// The unread counts of all conversations with users, as {uid: count}.
    static void getUnreadMessageCountForAllUsers(bool hideMessagesFromBlockedUsers,
                                                 const UnreadCountCallback& onSuccess,
                                                 const OptionalErrorCallback& onError);
    /// The unread counts of all groups, as {guid: count}.
    static void getUnreadMessageCountForAllGroups(bool hideMessagesFromBlockedUsers,
                                                  const UnreadCountCallback& onSuccess,
                                                  const OptionalErrorCallback& onError);

    // ---- Push tokens, feature flags and extensions ----
    // The feature and extension questions are answered at once, on the calling thread, from the
    // service's settings of the current login; the push and extension requests answer on the event loop.

    /// A feature flag of the service's settings (featureKey() gives each one's key).
    using FeatureType = PalveroFeatureType;
    /// The verb of an extension request.
    enum class HTTPMethod : std::int64_t { get, post, put, delete_, patch };
    /// The details of one extension.
    using ExtensionDetailsCallback = std::function<void(const PVExtension&)>;
    /// The "data" object of an extension's answer.
    using ExtensionReplyCallback = std::function<void(const Json&)>;

    /// Registers the device's push token (trimmed) for the logged-in user; onSuccess gets
    /// "Token  Registered Successfully". Errors: "ERROR_INVALID_FCM_TOKEN_MESSAGE" (empty token), and
    /// those of the service.
    static void registerTokenForPushNotification(const std::string& token, const TextCallback& onSuccess,
                                                 const ErrorCallback& onError);
    /// The same with notification settings (a JSON object, sent as its compact text). Errors:
    /// "ERROR_INVALID_FCM_TOKEN" (empty token), "ERROR_INVALID_NOTIFICATION_SETTINGS" (not an object or
    /// empty), "ERROR_INVALID_FCM_TOKEN_MESSAGE" (settings that cannot be written as JSON text, e.g. text
    /// that is not UTF-8), and those of the service.
    static void registerTokenForPushNotification(const std::string& token, const Json& settings,
                                                 const TextCallback& onSuccess, const ErrorCallback& onError);
    /// The boolean value of the feature flag `feature` ("core.chat.enabled", ...). Errors:
    /// "ERROR_INVALID_FEATURE" (empty key), "ERROR_FEATURE_NOT_FOUND" (no settings, no such flag, or a
    /// value that is not a boolean).
    static void isFeatureEnabled(const std::string& feature, const BoolCallback& onSuccess,
                                 const ErrorCallback& onError);
    /// Whether the settings list the extension `extensionId` (listed counts, whatever its "enabled" says).
    /// Errors: "ERROR_INVALID_EXTENSION" (empty id), "ERROR_EXTENSION_NOT_FOUND" (no list held).
    static void isExtensionEnabled(const std::string& extensionId, const BoolCallback& onSuccess,
                                   const ErrorCallback& onError);
    /// The id and name of the listed extension `extensionId`. Errors: "ERROR_INVALID_EXTENSION",
    /// "ERROR_EXTENSION_NOT_FOUND".
    static void getExtensionDetails(const std::string& extensionId, const ExtensionDetailsCallback& onSuccess,
                                    const ErrorCallback& onError);
    /// Calls "https://<slug>-<region>.<production domain>/<endPoint>" with `type`: a GET sends the text
    /// values of `body` as its query, any other verb `body` as JSON. No login is needed. Errors:
    /// "ERROR_INVALID_EXTENSION_SLUG" (a slug that is not a host label), "ERROR_INTERNET_UNAVAILABLE",
    /// and those of the extension.
    static void callExtension(const std::string& slug, HTTPMethod type, const std::string& endPoint,
                              const std::optional<Json>& body, const ExtensionReplyCallback& onSuccess,
                              const OptionalErrorCallback& onError);

    // Calls: placing, answering, rejecting and ending a call (palvero/calls/ holds CallSettings,
    // CallManager and AudioDevice). The other side's answers reach the call delegate. Replies arrive on
    // the library's event-loop thread; argument errors on the calling thread before the call returns.

    /// Receives the call of a reply; null where an operation says so.
    using CallCallback = std::function<void(const std::shared_ptr<Call>&)>;

    /// Places `call` (receiver, receiver type, call type, optional metadata) with status initiated. On
    /// success it becomes the active call and rings for 40 seconds: unanswered by then, it is reported
    /// to the service as unanswered, the call delegate hears onOutgoingCallRejected and it is cleared.
    /// Errors: "ERROR_INVALID_CALL" for a null call, and those of the service.
    static void initiateCall(const std::shared_ptr<Call>& call, const CallCallback& onSuccess,
                             const ErrorCallback& onError);
    /// Accepts the incoming call `sessionID`, which becomes the active call; an outgoing call's ring
    /// timer stops. Errors: "ERROR_INVALID_SESSIONID" for an empty id, and those of the service.
    static void acceptCall(const std::string& sessionID, const CallCallback& onSuccess,
                           const ErrorCallback& onError);
    /// Answers the call `sessionID` with `status`: ongoing, unanswered, rejected, busy, cancelled or
    /// ended. When a status other than ongoing names the active call (a caller cancelling), the active
    /// call is cleared once the service agrees; ongoing leaves the active call alone (acceptCall makes a
    /// call active). Errors: "ERROR_INVALID_SESSIONID", "ERROR_INVALID_CALL_STATUS" for initiated or a
    /// value outside the statuses, and those of the service.
    static void rejectCall(const std::string& sessionID, callStatus status, const CallCallback& onSuccess,
                           const ErrorCallback& onError);
    /// Ends the call `sessionID`. A session placed or accepted here is ended on the service and, when it
    /// is the active call, cleared; a call view started straight from CallSettings is ended locally and
    /// `onSuccess` gets null. Errors: "ERROR_INVALID_SESSIONID" (not for a direct session), and those
    /// of the service; a failed end leaves the active call in place.
    static void endCall(const std::string& sessionID, const CallCallback& onSuccess,
                        const ErrorCallback& onError);
    /// The active call, or null.
    static std::shared_ptr<Call> getActiveCall();
    /// The active call, or null (the same as getActiveCall).
    static std::shared_ptr<Call> currentCall();
    /// True while a call view runs for the active call.
    static bool isCallOngoing();

    // Call views: drawn and run by the calls library that the host app ships beside this one (its
    // path: HostApp::setCallsLibraryPath, else the PALVERO_CALLS_LIBRARY environment variable;
    // palvero/calls/PalverixCalls.h is its interface). Without it each start reports "Framework Not
    // there" and everything else works. A view's events reach its callbacks on the event-loop thread.

    /// Receives the participants of a call view.
    using ParticipantsCallback = std::function<void(const std::vector<std::shared_ptr<User>>&)>;
    /// Receives the audio outputs a call view offers.
    using AudioDevicesCallback = std::function<void(const std::vector<std::shared_ptr<AudioDevice>>&)>;
    /// Receives the audio routes of the running call view.
    using AudioModesCallback = std::function<void(const std::vector<AudioMode>&)>;
    /// Receives how many take part in a call room.
    using ParticipantCountCallback = std::function<void(std::int64_t)>;

    /// Starts the call view of the active call (the `sessionID` given is not used) in `inView`, after a
    /// call token from the service. Until the next start the callbacks hear the view's participants
    /// joining, leaving and listed, its audio outputs, and its end; `onError` hears a start that fails
    /// and an end button whose end request fails. Errors: "ERROR_CALL_NOT_INITIATED" (no active call),
    /// "Framework Not there", "ERROR_INVALID_CALL_PARTICIPANTS" (a call without a user initiator and
    /// a receiver of its receiver type), and those of the token request; a failed start leaves the call
    /// state as it was.
    static void startCall(const std::string& sessionID, const std::shared_ptr<CallView>& inView,
                          const UserCallback& onUserJoined, const UserCallback& onUserLeft,
                          const ParticipantsCallback& onUserListUpdated,
                          const AudioDevicesCallback& onAudioModesUpdated, const ErrorCallback& onError,
                          const CallCallback& onCallEnded);
    /// Starts a call view described by `callSettings`: for the active call when there is one, otherwise
    /// for a new active call of session id "v1.<region>.<app id>.<settings' session id>" in lower case,
    /// which only endCall, the view's end button or its end clears. Callbacks as above. Errors:
    /// "Framework Not there", "ERROR_USER_NOT_LOGGED_IN", "ERROR_CALL_SESSION_ID_NOT_FOUND",
    /// "ERROR_EMPTY_APPID", "ERROR_INVALID_CALL_PARTICIPANTS", and those of the token request.
    static void startCall(const CallSettings& callSettings, const UserCallback& onUserJoined,
                          const UserCallback& onUserLeft, const ParticipantsCallback& onUserListUpdated,
                          const AudioDevicesCallback& onAudioModesUpdated, const ErrorCallback& onError,
                          const CallCallback& onCallEnded);
    /// The audio routes the running call view offers, in its order, on the event-loop thread. Without a
    /// running call view nothing happens and `onSuccess` is not called.
    static void getAudioOutputModes(const AudioModesCallback& onSuccess);
    /// How many take part in the call room of `sessionId` (for a direct session, the id given to
    /// CallSettings); 0 for a room the calls service does not know. Errors: "ERROR_INVALID_SESSIONID"
    /// (empty, unless it is the active call's), "ERROR_INVALID_TYPE", and those of the service (some
    /// without an error value).
    static void getCallParticipantCount(const std::string& sessionId, CallFlowMode type,
                                        const ParticipantCountCallback& onSuccess,
                                        const OptionalErrorCallback& onError);
};

}  // namespace palvero
