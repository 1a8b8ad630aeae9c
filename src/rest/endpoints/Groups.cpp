// Group and member endpoints, and the two online counts of the chat service.
#include "config/SDKUserDefaults.hpp"
#include "palvero/model/Group.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/StoredLogin.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

// Common route of the group and member operations: the caller picks the gate, verb, path and body,
// and this adds the client host and fresh default headers. Path and body are taken by value and
// moved out inside the builder, so the builder can run once only.
void clientRequest(LoginGate gate, HTTPMethod method, std::string path, std::optional<Json> body,
                   RestCompletion completion) {
    ApiConnection::execute(
        gate,
        [&] {
            return makeEndPoint(HostKind::apiClient, std::move(path), method, freshDefaultHeaders(),
                                std::move(body));
        },
        std::move(completion));
}

// "appId" and the stored realtime token as it is stored, with no scheme word before it.
HeaderMap onlineHeaders() {
    SDKUserDefaults defaults;
    return HeaderMap{{"appId", defaults.getAppID()}, {"authorization", defaults.getJWT()}};
}

// The two online counts share one address and verb; only the body tells them apart. They use their
// own headers instead of the default ones, and a full URL instead of a path on the client host.
void onlineCount(std::optional<Json> body, RestCompletion completion) {
    ApiConnection::execute(
        LoginGate::notRequired,
        [&] {
            return makeEndPoint(HostKind::fullURL, url(ApiRoute::onlineMembers), HTTPMethod::post,
                                onlineHeaders(), std::move(body));
        },
        std::move(completion));
}

}  // namespace

void ApiConnection::createGroup(const Group& group, RestCompletion completion) {
    // The body is made before execute is entered, so requestBody runs even when the login gate
    // then refuses the request.
    clientRequest(LoginGate::required, HTTPMethod::post, apiPath("/groups"), group.requestBody(),
                  std::move(completion));
}

// The guid in the path names the group to change and comes from the same object as the body, so
// the two cannot name different groups.
void ApiConnection::updateGroup(const Group& group, RestCompletion completion) {
    clientRequest(LoginGate::required, HTTPMethod::put, apiPath("/groups/%@", {group.guid()}),
                  group.requestBody(), std::move(completion));
}

void ApiConnection::deleteGroup(const std::string& guid, RestCompletion completion) {
    clientRequest(LoginGate::required, HTTPMethod::delete_, apiPath("/groups/%@", {guid}), std::nullopt,
                  std::move(completion));
}

void ApiConnection::getGroup(const std::string& guid, RestCompletion completion) {
    clientRequest(LoginGate::required, HTTPMethod::get, apiPath("/groups/%@", {guid}), std::nullopt,
                  std::move(completion));
}

void ApiConnection::joinGroup(const std::string& guid, PalveroTypes::groupType groupType,
                              const std::optional<std::string>& password, RestCompletion completion) {
    Json body = Json::object();
    // A password is sent only for a password group and only when one was given. In other cases it
    // is dropped and the request still goes out with the body {}, so a password passed for another
    // group type never leaves the app.
    if (groupType == PalveroTypes::groupType::password && password) body["password"] = *password;
    clientRequest(LoginGate::required, HTTPMethod::post, apiPath("/groups/%@/members", {guid}),
                  std::move(body), std::move(completion));
}

// The path carries no uid. The same verb with a uid after "members" is kickGroupMember.
void ApiConnection::leaveGroup(const std::string& guid, RestCompletion completion) {
    clientRequest(LoginGate::required, HTTPMethod::delete_, apiPath("/groups/%@/members", {guid}),
                  std::nullopt, std::move(completion));
}

void ApiConnection::updateGroupMemberScope(const std::string& guid, const std::string& uid,
                                           PalveroTypes::GroupMemberScopeType scope,
                                           RestCompletion completion) {
    // The gate runs here, ahead of the scope check, so that a caller who is not logged in gets the
    // login error first. That is why clientRequest is told notRequired below: the check has been
    // made.
    if (loginGateRefuses(completion)) return;
    // Only the three scopes have a text; any other number would send an empty scope.
    if (!enumFromRaw<PalveroTypes::GroupMemberScopeType>(rawValue(scope))) {
        refuse(completion, PalveroException("ERROR_INVALID_SCOPE",
                                            "The provided scope is not admin, moderator or participant."));
        return;
    }
    clientRequest(LoginGate::notRequired, HTTPMethod::put, apiPath("/groups/%@/members/%@", {guid, uid}),
                  Json{{"scope", std::string(toString(scope))}}, std::move(completion));
}

// Takes uid before guid, while banGroupMember and unbanGroupMember take guid first. Both are
// strings, so a swapped call compiles and would address the wrong path; the path itself wants the
// guid first.
void ApiConnection::kickGroupMember(const std::string& uid, const std::string& guid,
                                    RestCompletion completion) {
    clientRequest(LoginGate::required, HTTPMethod::delete_, apiPath("/groups/%@/members/%@", {guid, uid}),
                  std::nullopt, std::move(completion));
}

// Banning and unbanning use one path and differ only in the verb, POST here and DELETE in
// unbanGroupMember. Neither sends a body.
void ApiConnection::banGroupMember(const std::string& guid, const std::string& uid,
                                   RestCompletion completion) {
    clientRequest(LoginGate::required, HTTPMethod::post, apiPath("/groups/%@/bannedusers/%@", {guid, uid}),
                  std::nullopt, std::move(completion));
}

void ApiConnection::unbanGroupMember(const std::string& guid, const std::string& uid,
                                     RestCompletion completion) {
    clientRequest(LoginGate::required, HTTPMethod::delete_, apiPath("/groups/%@/bannedusers/%@", {guid, uid}),
                  std::nullopt, std::move(completion));
}

// The caller's JSON is copied and sent as it is, with no check of its shape. It goes to the same
// path as joinGroup, so PUT rather than POST is what marks it as adding others.
void ApiConnection::addGroupMembers(const Json& body, const std::string& guid, RestCompletion completion) {
    clientRequest(LoginGate::required, HTTPMethod::put, apiPath("/groups/%@/members", {guid}), body,
                  std::move(completion));
}

// As in kickGroupMember, uid comes first. It names the new owner and goes into the body, while the
// guid fills the path.
void ApiConnection::transferGroupOwnership(const std::string& uid, const std::string& guid,
                                           RestCompletion completion) {
    clientRequest(LoginGate::notRequired, HTTPMethod::patch, apiPath("/groups/%@/owner", {guid}),
                  Json{{"owner", uid}}, std::move(completion));
}

void ApiConnection::getOnlineUserCount(RestCompletion completion) {
    onlineCount(std::nullopt, std::move(completion));
}

void ApiConnection::getOnlineGroupMemberCount(const std::vector<std::string>& guids,
                                              RestCompletion completion) {
    // For {"g1","g2"} the body is {"groups":["g1","g2"]}. An empty list still sends {"groups":[]},
    // which differs from the user count, where no body is given.
    onlineCount(Json{{"groups", Json(guids)}}, std::move(completion));
}

}  // namespace palvero::detail
