// Message endpoints: send, thread reply, read, edit, delete, and the unread counts.
#include "palvero/model/TextMessage.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/endpoints/EndpointSupport.hpp"
#include "rest/endpoints/MessageBodies.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

// The text starts with "&", so it can only follow an existing query item. False yields nothing at
// all instead of "=0".
std::string hiddenBlockedItem(bool hide) {
    return hide ? "&hideMessagesFromBlockedUsers=1" : "";
}

}  // namespace

void ApiConnection::sendMessage(const BaseMessage& message, RestCompletion completion) {
    sendMessageTo(apiPath("/messages"), message, std::move(completion));
}

void ApiConnection::sendThreadMessage(const BaseMessage& message, RestCompletion completion) {
    // The thread send differs from the top-level one in its path alone, which carries the parent
    // id; the gates and the body are those of sendMessageTo.
    sendMessageTo(apiPath("/messages/%@/thread", {message.parentMessageId()}), message,
                  std::move(completion));
}

void ApiConnection::getMessage(std::int64_t messageId, RestCompletion completion) {
    execute(
        LoginGate::required,
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/messages/%@", {messageId}), HTTPMethod::get,
                                freshDefaultHeaders());
        },
        std::move(completion));
}

void ApiConnection::editMessage(const BaseMessage& message, RestCompletion completion) {
    std::optional<Json> body = messageRequestBody(message);
    // The login gate is run here, ahead of the content check, so a caller who is not logged in
    // gets the login error and not one about the content. Execute then applies its own gate to the
    // request.
    if (body) {
        if (loginGateRefuses(completion)) return;
        if (auto unwritable = unwritableContent(*body)) {
            refuse(completion, std::move(*unwritable));
            return;
        }
    }
    execute(
        LoginGate::required,
        [&] {
            // The message id selects what is edited, and the body is moved out, so this lambda may
            // run once.
            return makeEndPoint(HostKind::apiClient, apiPath("/messages/%@", {message.id()}), HTTPMethod::put,
                                freshDefaultHeaders(), std::move(body).value_or(Json::object()));
        },
        std::move(completion));
}

void ApiConnection::deleteMessage(std::int64_t messageId, RestCompletion completion) {
    execute(
        LoginGate::required,
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/messages/%@", {messageId}),
                                HTTPMethod::delete_, freshDefaultHeaders());
        },
        std::move(completion));
}

void ApiConnection::getUnreadMessageCount(const std::optional<std::string>& uid,
                                          const std::optional<std::string>& guid,
                                          bool hideMessagesFromBlockedUsers, RestCompletion completion) {
    execute(
        LoginGate::required,
        [&] {
            // The id is one encoded path segment, so it can neither add query items nor move the path.
            std::string owner;
            // When both ids are given the uid wins and the guid is ignored. A uid of "ann" gives
            // the owner "users/ann/"; with neither id the owner stays empty and the path goes
            // straight from the version to "messages".
            if (uid) {
                owner = "users/" + encodePathSegment(*uid);
                // The slash is added just for a non-empty id, which avoids a double slash in front
                // of "messages". The group branch does the same.
                if (!uid->empty()) owner += "/";
            } else if (guid) {
                owner = "groups/" + encodePathSegment(*guid);
                if (!guid->empty()) owner += "/";
            }
            // The path already holds its query, so the first items are fixed here and the optional
            // one is appended behind them. For "ann" with hiding on it ends in
            // "users/ann/messages?unread=1&count=1&hideMessagesFromBlockedUsers=1".
            std::string path = "/" + std::string(apiVersion) + "/" + owner + "messages?unread=1&count=1" +
                               hiddenBlockedItem(hideMessagesFromBlockedUsers);
            return makeEndPoint(HostKind::apiClient, std::move(path), HTTPMethod::get, freshDefaultHeaders());
        },
        std::move(completion));
}

void ApiConnection::getUnreadMessageCountByReceiverType(PalveroTypes::ReceiverType receiverType,
                                                        bool hideMessagesFromBlockedUsers,
                                                        RestCompletion completion) {
    execute(
        LoginGate::required,
        [&] {
            // Any receiver type other than group is sent as "user".
            const char* kind = receiverType == PalveroTypes::ReceiverType::group ? "group" : "user";
            // For a group without hiding, the query is "receiverType=group&unread=1&count=1".
            std::string path = "/" + std::string(apiVersion) + "/messages?receiverType=" + kind +
                               "&unread=1&count=1" + hiddenBlockedItem(hideMessagesFromBlockedUsers);
            return makeEndPoint(HostKind::apiClient, std::move(path), HTTPMethod::get, freshDefaultHeaders());
        },
        std::move(completion));
}

}  // namespace palvero::detail
