// User and block endpoints: create and update by key, the current user's own update, one user, and
// blocking.
#include "palvero/model/User.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

// Both public create calls end here. The key goes into the "apiKey" header whichever kind it is,
// and no login is required because the key is sent in place of a session.
void createUser(const User& user, const std::string& key, RestCompletion completion) {
    ApiConnection::execute(
        LoginGate::notRequired,
        [&] {
            return makeEndPoint(HostKind::api, apiPath("/users"), HTTPMethod::post,
                                ApiConnection::makeKeyHeaders(key, "apiKey"), user.requestBody());
        },
        std::move(completion));
}

void updateUser(const User& user, const std::string& key, RestCompletion completion) {
    // Without a uid the request would update the collection itself: nothing is sent.
    if (!user.uid() || user.uid()->empty()) {
        refuse(completion,
               PalveroException("ERROR_BLANK_UID", "UID cannot be blank.Please provide a valid UID"));
        return;
    }
    ApiConnection::execute(
        LoginGate::notRequired,
        [&] {
            return makeEndPoint(HostKind::api, apiPath("/users/%@", {*user.uid()}), HTTPMethod::put,
                                ApiConnection::makeKeyHeaders(key, "apiKey"), user.requestBody());
        },
        std::move(completion));
}

Json blockBody(const std::vector<std::string>& uids) {
    // The inner braces form one key and value pair, so the result is an object and not an array.
    // For the uids "a" and "b" it is {"blockedUids":["a","b"]}, and an empty vector gives an empty
    // array.
    return Json{{"blockedUids", Json(uids)}};
}

}  // namespace

void ApiConnection::createUserWithApiKey(const User& user, const std::string& apiKey,
                                         RestCompletion completion) {
    createUser(user, apiKey, std::move(completion));
}

void ApiConnection::createUserWithAuthKey(const User& user, const std::string& authKey,
                                          RestCompletion completion) {
    // The request is the same as with an api key; the auth key also travels in the "apiKey"
    // header.
    createUser(user, authKey, std::move(completion));
}

void ApiConnection::updateUserWithApiKey(const User& user, const std::string& apiKey,
                                         RestCompletion completion) {
    // Both update variants share updateUser, so a missing or blank uid is refused through the
    // completion in either case.
    updateUser(user, apiKey, std::move(completion));
}

void ApiConnection::updateUserWithAuthKey(const User& user, const std::string& authKey,
                                          RestCompletion completion) {
    updateUser(user, authKey, std::move(completion));
}

void ApiConnection::updateCurrentUser(const std::string& authToken, const User& user,
                                      RestCompletion completion) {
    // The passed token says which user is updated, so the uid is not part of the path and needs no
    // blank check here. The login gate is off, since the request carries that token in its own
    // header instead of taking the default ones.
    execute(
        LoginGate::notRequired,
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/me"), HTTPMethod::put,
                                makeKeyHeaders(authToken, "authToken"), user.requestBody());
        },
        std::move(completion));
}

void ApiConnection::getUser(const std::string& uid, RestCompletion completion) {
    // Unlike the calls made with a key, this one uses the client host and the default headers, and
    // so it requires a login.
    execute(
        LoginGate::required,
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/users/%@", {uid}), HTTPMethod::get,
                                freshDefaultHeaders());
        },
        std::move(completion));
}

void ApiConnection::blockUsers(const std::vector<std::string>& uids, RestCompletion completion) {
    execute(
        LoginGate::required,
        [&] {
            // Blocking and unblocking share the path and the body and differ in the method alone:
            // POST blocks, DELETE unblocks.
            return makeEndPoint(HostKind::apiClient, apiPath("/blockedusers"), HTTPMethod::post,
                                freshDefaultHeaders(), blockBody(uids));
        },
        std::move(completion));
}

void ApiConnection::unblockUsers(const std::vector<std::string>& uids, RestCompletion completion) {
    execute(
        LoginGate::required,
        [&] {
            // This DELETE carries a body, since the list of uids is not in the path; without it
            // the request would not say whom to unblock.
            return makeEndPoint(HostKind::apiClient, apiPath("/blockedusers"), HTTPMethod::delete_,
                                freshDefaultHeaders(), blockBody(uids));
        },
        std::move(completion));
}

}  // namespace palvero::detail
