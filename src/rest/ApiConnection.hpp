// The REST client's common road: header maps, request building, the login and reachability gates,
// execution on the HTTPS transport and the reading of the answer into one completion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palvero/BuildConfig.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"
#include "platform/HttpTransport.hpp"
#include "rest/CallReplies.hpp"
#include "rest/EndPoint.hpp"
#include "rest/ListQueries.hpp"
#include "rest/LoginReplies.hpp"

namespace palvero {
class BaseMessage;
class Call;
class Group;
class User;
}  // namespace palvero

namespace palvero::detail {

class MediaFile;

/// The one result of every endpoint operation: the body of a 2xx answer (possibly empty), or the
/// error. Exactly one of the two is present, and it is called exactly once.
using RestCompletion =
    std::function<void(std::optional<std::string> data, std::optional<PalveroException> error)>;

/// Whether an endpoint operation needs a stored login before anything is sent.
enum class LoginGate { required, notRequired };

class ApiConnection {
  public:
    /// The "sdk" field's value.
    static constexpr std::string_view kSdkName = build::kSdkName;

    /// Fills the default header map from the stored login state as it is now.
    ApiConnection();
    const HeaderMap& defaultHeaders() const noexcept { return defaultHeaders_; }

    static HeaderMap makeDefaultHeaders();
    /// "authToken" = `token`, "appId", and "resource" (made and stored when none is held).
    static HeaderMap makeTokenHeaders(const std::string& token);
    /// `key` = `value` and "appId".
    static HeaderMap makeKeyHeaders(const std::string& value, const std::string& key);
    static HeaderMap makeSessionHeaders();

    /// The URL text of the record: the base of its host kind followed by its path.
    static std::string baseURL(const EndPoint& endPoint);
    /// The request for the record, or the error when its URL cannot be formed.
    static Result<std::optional<platform::HttpRequest>> buildRequest(const EndPoint& endPoint);
    /// Sets each entry of `headers` on `request`; an absent value removes the field.
    static void applyHeaders(const HeaderMap& headers, platform::HttpRequest& request);

    /// The whole road of an endpoint operation: the login gate (when required), `makeEndPoint`, the
    /// request, the reachability gate, then the transport. Gate failures call `completion` on the
    /// caller's thread before this returns; every other result comes on the event loop.
    static void execute(LoginGate gate, const std::function<EndPoint()>& makeEndPoint,
                        RestCompletion completion);
    /// Sends a built request; `completion` runs once, on the event loop, from handleResponse.
    static void performRequest(platform::HttpRequest request, RestCompletion completion);
    /// Reads the transport's result for `request` into `completion`.
    static void handleResponse(const platform::HttpResponse& response, const platform::HttpRequest& request,
                               const RestCompletion& completion);

    /// The error a 404 answer's body gives.
    static PalveroException notFoundError(const std::string& body);

    // ---- Endpoint operations. Each ends in exactly one call of its completion (see execute). ----

    // Messages (client host, login gate).
    /// POST "/messages": a text or custom message as JSON, a media message as a multipart upload.
    static void sendMessage(const BaseMessage& message, RestCompletion completion);
    /// POST "/messages/<parent id>/thread", the body as for sendMessage.
    static void sendThreadMessage(const BaseMessage& message, RestCompletion completion);
    /// GET "/messages/<id>".
    static void getMessage(std::int64_t messageId, RestCompletion completion);
    /// PUT "/messages/<id>" with the message's request body ({} for a kind without one).
    static void editMessage(const BaseMessage& message, RestCompletion completion);
    /// DELETE "/messages/<id>".
    static void deleteMessage(std::int64_t messageId, RestCompletion completion);
    /// GET the unread count of one user's conversation (the user wins), one group's, or of all.
    static void getUnreadMessageCount(const std::optional<std::string>& uid,
                                      const std::optional<std::string>& guid,
                                      bool hideMessagesFromBlockedUsers, RestCompletion completion);
    /// GET the unread counts of all user or all group conversations.
    static void getUnreadMessageCountByReceiverType(PalveroTypes::ReceiverType receiverType,
                                                    bool hideMessagesFromBlockedUsers,
                                                    RestCompletion completion);

    /// The file a media message names, opened for its upload, or the error that stops the send.
    static Result<std::shared_ptr<MediaFile>> readMediaFile(const std::string& url);

    // Users and blocks.
    /// POST "/users" on the API host with the app's key under "apiKey"; no login needed.
    static void createUserWithApiKey(const User& user, const std::string& apiKey, RestCompletion completion);
    /// The same request as createUserWithApiKey: the auth key travels under "apiKey".
    static void createUserWithAuthKey(const User& user, const std::string& authKey,
                                      RestCompletion completion);
    /// PUT "/users/<uid>" on the API host with the key under "apiKey"; no login needed.
    static void updateUserWithApiKey(const User& user, const std::string& apiKey, RestCompletion completion);
    static void updateUserWithAuthKey(const User& user, const std::string& authKey,
                                      RestCompletion completion);
    /// PUT "/me" with the given auth token; no login needed.
    static void updateCurrentUser(const std::string& authToken, const User& user, RestCompletion completion);
    /// GET "/users/<uid>".
    static void getUser(const std::string& uid, RestCompletion completion);
    /// POST "/blockedusers" with {"blockedUids": [...]}.
    static void blockUsers(const std::vector<std::string>& uids, RestCompletion completion);
    /// DELETE "/blockedusers" with {"blockedUids": [...]}.
    static void unblockUsers(const std::vector<std::string>& uids, RestCompletion completion);

    // Groups and members (client host; login gate unless said otherwise).
    static void createGroup(const Group& group, RestCompletion completion);
    static void updateGroup(const Group& group, RestCompletion completion);
    static void deleteGroup(const std::string& guid, RestCompletion completion);
    static void getGroup(const std::string& guid, RestCompletion completion);
    /// POST "/groups/<guid>/members" with {"password": ...} for a password group given one, else {}.
    static void joinGroup(const std::string& guid, PalveroTypes::groupType groupType,
                          const std::optional<std::string>& password, RestCompletion completion);
    static void leaveGroup(const std::string& guid, RestCompletion completion);
    /// PUT "/groups/<guid>/members/<uid>" with {"scope": ...}.
    static void updateGroupMemberScope(const std::string& guid, const std::string& uid,
                                       PalveroTypes::GroupMemberScopeType scope, RestCompletion completion);
    /// DELETE "/groups/<guid>/members/<uid>" (note the order of the arguments).
    static void kickGroupMember(const std::string& uid, const std::string& guid, RestCompletion completion);
    static void banGroupMember(const std::string& guid, const std::string& uid, RestCompletion completion);
    static void unbanGroupMember(const std::string& guid, const std::string& uid, RestCompletion completion);
    /// PUT "/groups/<guid>/members" with the caller's body.
    static void addGroupMembers(const Json& body, const std::string& guid, RestCompletion completion);
    /// PATCH "/groups/<guid>/owner" with {"owner": uid}; no login needed.
    static void transferGroupOwnership(const std::string& uid, const std::string& guid,
                                       RestCompletion completion);
    /// POST to the chat service's online-members URL with the stored realtime token; no login needed.
    static void getOnlineUserCount(RestCompletion completion);
    static void getOnlineGroupMemberCount(const std::vector<std::string>& guids, RestCompletion completion);

    // One conversation, named by the other side.
    static void getConversation(const std::string& conversationWith, PalveroTypes::ConversationType type,
                                RestCompletion completion);
    /// No login needed.
    static void deleteConversation(const std::string& conversationWith, PalveroTypes::ConversationType type,
                                   RestCompletion completion);

    // List pages (GET on the client host, login gate).
    static void getUsers(const UsersQuery& query, RestCompletion completion);
    static void getGroups(const GroupsQuery& query, RestCompletion completion);
    static void getGroupMembers(const std::string& guid, const GroupMembersQuery& query,
                                RestCompletion completion);
    static void getBannedGroupMembers(const std::string& guid, const BannedGroupMembersQuery& query,
                                      RestCompletion completion);
    static void getConversations(const ConversationsQuery& query, RestCompletion completion);
    static void getBlockedUsers(const BlockedUsersQuery& query, RestCompletion completion);

    // Extensions (reachability gate only).
    /// The extension request to the host and path held in the process-wide extension strings: a GET
    /// sends `body` as its query, any other verb as its JSON body.
    static void callExtension(HTTPMethod method, const std::optional<Json>& body, RestCompletion completion);
    /// The same request for the extension named by `slug` (a host label; anything else is refused and
    /// nothing is sent) at "/" + `endPoint`, on the production domain of the
    /// region. Writes the two extension strings and builds the request from these values, so two
    /// calls at once each reach their own extension.
    static void callExtension(const std::string& slug, HTTPMethod method, const std::string& endPoint,
                              const std::optional<Json>& body, RestCompletion completion);
    /// Whether `slug` is a host label: 1 to 63 ASCII letters, digits and "-", with no "-" at either end.
    static bool isValidExtensionSlug(std::string_view slug) noexcept;

    // Login and device (no login gate). Replies go to the facade's handlers (LoginReplies), with the
    // number of the login the request belongs to (`login`), which the REST layer only hands back.
    /// The library version the device bodies name.
    static constexpr std::string_view kDeviceLibraryVersion = build::kLibraryVersion;
    /// GET "/settings" with `authToken`; reply to processSettingsResponse; no network: `onError`.
    static void getSettings(const std::string& authToken, ErrorCallback onError, SettingsCallback onSuccess,
                            std::uint64_t login = 0);
    /// "/me" login with the device body (full app info, "sid" of an active call); reply to
    /// processLoginResponse; no network: onLoginFailed, then `onError`.
    static void loginWithAuthToken(const std::string& authToken, HTTPMethod method, ErrorCallback onError,
                                   UserCallback onSuccess, std::uint64_t login = 0);
    /// The "/me" refresh; reply, and no network, to processMeResponse with `settingsHash`.
    static void getMe(const std::string& authToken, HTTPMethod method, const std::string& settingsHash);
    /// DELETE "/me" with the device body; its reply, and no network, go to logoutAnswered.
    static void logout(const std::string& authToken);
    /// POST "/users/<uid>/auth_tokens" on the API host; reply to processAuthTokenResponse; no
    /// network: the login guard is released, then `onError`.
    static void createAuthToken(const std::string& uid, const std::string& apiKey, UserCallback onSuccess,
                                ErrorCallback onError, std::uint64_t login = 0);
    /// PUT "/me" with the push token (and the notification settings text when not empty).
    /// Success: `onSuccess("Token  Registered Successfully")`; any failure: `onError`.
    static void registerPushToken(const std::string& token, const std::string& settings,
                                  TextCallback onSuccess, ErrorCallback onError);
    static void registerPushTokenWithSettings(const std::string& token, const std::string& settings,
                                              TextCallback onSuccess, ErrorCallback onError);
    static void registerPushTokenWithoutSettings(const std::string& token, const std::string& settings,
                                                 TextCallback onSuccess, ErrorCallback onError);
    /// The heartbeat: POST "/ping" on the metrics host; reply, and no network, to onPingResponse.
    static void ping(const std::string& uid, const std::string& settingsHash,
                     std::int64_t settingsHashReceivedAt, const std::string& jwt);
    /// The device body of a request (its members by `form`); exposed for tests.
    enum class DeviceBodyForm { login, logout, authToken, pushToken, ping };
    static Json deviceBody(DeviceBodyForm form, const std::string& uid = {},
                           const std::string& pushToken = {}, const std::string& pushSettings = {});
    /// Forgets the copies of the source values that the login and the heartbeat keep (tests).
    static void resetSourceCopies();

    // Calls.
    /// POST "/calls" with the call's request body (login gate); the reply goes to callFromReply.
    static void initiateCall(const Call& call, CallErrorCallback onError, CallCallback onSuccess);
    /// PUT "/calls/<session id>" with the status, and "joinedAt" when ending while a call is
    /// active (login gate); the reply goes to callFromReply.
    static void updateCallStatus(const std::string& sessionId, PalveroTypes::callStatus status,
                                 CallErrorCallback onError, CallCallback onSuccess);
    /// GET the calls service's room size of `room` in `region`: the "participants" count, 0 for a
    /// room the service does not know; `onError` gets no error when the reply is not a count.
    static void getCallParticipantCount(const std::string& region, const std::string& domain,
                                        const std::string& room, std::function<void(std::int64_t)> onSuccess,
                                        std::function<void(std::optional<PalveroException>)> onError);
    /// POST "/me/jwt" for the call the controller holds; the reply (or the error) goes to
    /// handleSettingsSessionToken with `callSettings`.
    static void createCallToken(std::shared_ptr<CallTokenController> controller, CallSettings callSettings);
    /// The same request; the reply goes to handleDefaultSessionToken with `callView`.
    static void createCallTokenForCall(std::shared_ptr<CallTokenController> controller,
                                       std::shared_ptr<CallView> callView);

    // Message pages (GET on the client host, login gate).
    /// All conversations; carries "polling" or "missedMessages" by the query's polling mark.
    static void getMessages(const MessagesQuery& query, RestCompletion completion);
    /// The polling fallback's read of all conversations: the same request as getMessages.
    static void pollMessages(const MessagesQuery& query, RestCompletion completion);
    /// One thread ("0" as parent when none is given).
    static void getThreadMessages(std::optional<std::int64_t> parentMessageId, const MessagesQuery& query,
                                  RestCompletion completion);
    static void getUserMessages(const std::string& uid, const MessagesQuery& query,
                                RestCompletion completion);
    static void getGroupMessages(const std::string& guid, const MessagesQuery& query,
                                 RestCompletion completion);
    /// One group narrowed to one sender (the uid goes into the query).
    static void getGroupMessagesByUid(const std::string& guid, const std::string& uid,
                                      const MessagesQuery& query, RestCompletion completion);

  private:
    HeaderMap defaultHeaders_;
};

}  // namespace palvero::detail
