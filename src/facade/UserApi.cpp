// The facade's user family: creating and updating users, the logged-in user's own update, one user,
// and blocking.
#include "cache/CurrentUserRepo.hpp"
#include "cache/DBError.hpp"
#include "cache/DBManager.hpp"
#include "config/SDKUserDefaults.hpp"
#include "facade/ReplyChecks.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "model/DebugLog.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/CurrentUser.hpp"
#include "palvero/model/User.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero {

namespace {

using detail::DataObject;
using detail::SDKUserDefaults;
using detail::SessionMark;

using KeyRequest = void (*)(const User&, const std::string&, detail::RestCompletion);

// The check of the create and update forms; trims the uid on the caller's object.
bool acceptUser(const std::shared_ptr<User>& user, const Palvero::ErrorCallback& onError) {
    // Null object, missing uid and blank uid give the same error. The tests run in this order so
    // that the uid is dereferenced only once it is known to exist. `onError` is called without a
    // check, so the caller must pass a callable one, as sendKeyed does.
    if (!user || !user->uid() || detail::isBlankId(*user->uid())) {
        onError(detail::blankUid());
        return false;
    }
    // A host app that passed " bob " finds "bob" in its own object afterwards, and the request is
    // built from that same trimmed value.
    user->setUid(detail::trimmed(*user->uid()));
    return true;
}

// Asks loggedInUser(), so a user held only in the cache counts too. With nobody logged in the
// answer is false for every uid.
bool isLoggedInUser(const std::optional<std::string>& uid) {
    auto me = detail::loggedInUser();
    return me && me->uid() == uid;
}

// The realtime token to keep with the refreshed user: the reply's, else the one held. An update reply
// rarely carries one, and dropping it would leave the socket without its login.
std::optional<std::string> realtimeTokenFor(const Json& object, const SDKUserDefaults& defaults) {
    // A "jwt" that is present but not a string, such as null, counts as missing and falls back to
    // the held token.
    if (auto it = object.find("jwt"); it != object.end() && it->is_string()) return it->get<std::string>();
    return defaults.getJWT();
}

// The stored copies of the logged-in user after its record changed: the user document and the
// realtime token (both in the secure store), the cache row, and the user held in memory. The memory
// copy is replaced rather than dropped: the next read must see the new values also when the cache
// has no row to read them from.
std::optional<PalveroException> refreshLoggedInUser(Json object) {
    // The token is settled and the record parsed before the first write, so a reply that cannot be
    // read leaves the stored document, the token, the cache row and the memory copy as they were.
    SDKUserDefaults defaults;
    const auto jwt = realtimeTokenFor(object, defaults);
    auto user = CurrentUser::currentUserFromJSON(object);
    if (!user.value) return user.error ? user.error : detail::unreadableReply("user");
    // The document must carry the same token as KEY_JWT. If the reply has none and "abc" is held,
    // "abc" is added to the document and written again under its own key. With no token on either
    // side the document stays without one.
    if (jwt) object["jwt"] = *jwt;
    defaults.setObject(SDKUserDefaults::user_object, object);
    defaults.setString(SDKUserDefaults::KEY_JWT, jwt);
    bool open = false;
    // A cache that does not open costs only the row update. The error is logged rather than
    // returned, and the memory copy is still replaced below.
    try {
        open = detail::DBManager::shared().session().openDatabase();
    } catch (const detail::DBError& error) {
        detail::debugLog("The cache could not be opened while refreshing the user:", error.debugText());
    }
    if (open) detail::CurrentUserRepo().updateCurrentUser(*user.value);
    detail::sessionState().setCachedLoggedInUser(user.value);
    // An empty result means success; the caller treats a value as the error to report.
    return std::nullopt;
}

// Reply handler for requests that leave the stored login alone: it parses the user and hands it
// over. Exactly one of the two callbacks runs per reply. Both are called unchecked, so they must
// not be empty functions.
detail::RestCompletion userReply(Palvero::UserCallback onSuccess, Palvero::ErrorCallback onError) {
    return [onSuccess = std::move(onSuccess), onError = std::move(onError)](
               std::optional<std::string> data, std::optional<PalveroException> error) {
        DataObject reply = detail::readDataObject(data, error);
        // The error is dereferenced without a test: readDataObject has to set one whenever it
        // gives no object.
        if (!reply.object) return onError(*reply.error);
        auto user = User::userFromJSON(*reply.object);
        if (!user.value) return onError(user.error.value_or(detail::unreadableReply("user")));
        onSuccess(user.value);
    };
}

// Like userReply, but when the updated user is the logged-in one, the stored copies are refreshed
// before the host app hears of the success.
detail::RestCompletion updateReply(Palvero::UserCallback onSuccess, Palvero::ErrorCallback onError) {
    // The mark is taken while the request is being prepared, not when the reply arrives. That lets
    // the reply notice that the session it was sent from has ended in between.
    return [onSuccess = std::move(onSuccess), onError = std::move(onError), mark = SessionMark::now()](
               std::optional<std::string> data, std::optional<PalveroException> error) {
        DataObject reply = detail::readDataObject(data, error);
        if (!reply.object) return onError(*reply.error);
        auto user = User::userFromJSON(*reply.object);
        if (!user.value) return onError(user.error.value_or(detail::unreadableReply("user")));
        // An update of some other user, or a reply that outlived its session, skips the refresh
        // but still reaches `onSuccess`. Without the mark, a late reply could write into the
        // stored data of a later login.
        if (mark.stillCurrent() && isLoggedInUser(user.value->uid())) {
            // The object may be moved out because `user` was already parsed from it and nothing
            // below reads it. A failed refresh is reported through `onError` alone.
            if (auto failure = refreshLoggedInUser(std::move(*reply.object))) return onError(*failure);
        }
        onSuccess(user.value);
    };
}

// Shared path of the four create and update calls, which differ only in the request and the reply
// handler they pass in. A refused user ends here with its error and no request is sent.
void sendKeyed(KeyRequest request,
               detail::RestCompletion (*reply)(Palvero::UserCallback, Palvero::ErrorCallback),
               const std::shared_ptr<User>& user, const std::string& key,
               const Palvero::UserCallback& onSuccess, const Palvero::ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (!acceptUser(user, fail)) return;
    request(*user, key, reply(detail::orNoop(onSuccess), fail));
}

// Block and unblock replies: per uid whether it worked, from the "success" mark or else from the
// "failed" mark (so a uid the service reports failed is never reported as done).
detail::RestCompletion blockReply(Palvero::BlockResultCallback onSuccess, Palvero::ErrorCallback onError) {
    // For {"a": {"success": true}, "b": {"failed": true}, "c": {}} the result is a = true and b =
    // false, while c is left out.
    return [onSuccess = std::move(onSuccess), onError = std::move(onError)](
               std::optional<std::string> data, std::optional<PalveroException> error) {
        DataObject reply = detail::readDataObject(data, error);
        if (!reply.object) return onError(*reply.error);
        std::map<std::string, bool> result;
        for (const auto& [uid, entry] : reply.object->items()) {
            // Entries that are not objects are skipped, so the map can hold fewer uids than were
            // sent, or none, and still go to `onSuccess`.
            if (!entry.is_object()) continue;
            // A boolean "success" decides even when "failed" is there as well; "failed" is read,
            // inverted, only when "success" is missing or not a boolean.
            if (auto s = entry.find("success"); s != entry.end() && s->is_boolean())
                result[uid] = s->get<bool>();
            else if (auto f = entry.find("failed"); f != entry.end() && f->is_boolean())
                result[uid] = !f->get<bool>();
        }
        onSuccess(result);
    };
}

using BlockRequest = void (*)(const std::vector<std::string>&, detail::RestCompletion);

void sendBlock(BlockRequest request, const std::vector<std::string>& uids,
               const Palvero::BlockResultCallback& onSuccess, const Palvero::ErrorCallback& onError) {
    // An empty list is answered locally with an error instead of being sent.
    auto fail = detail::orNoop(onError);
    if (uids.empty()) return fail(detail::emptyArray("users"));
    request(uids, blockReply(detail::orNoop(onSuccess), fail));
}

}  // namespace

// Uses userReply because creating a user does not log it in, so no stored copy has to change.
void Palvero::createUserApiKey(const std::shared_ptr<User>& user, const std::string& apiKey,
                               const UserCallback& onSuccess, const ErrorCallback& onError) {
    sendKeyed(detail::ApiConnection::createUserWithApiKey, userReply, user, apiKey, onSuccess, onError);
}

void Palvero::createUserAuthKey(const std::shared_ptr<User>& user, const std::string& authKey,
                                const UserCallback& onSuccess, const ErrorCallback& onError) {
    sendKeyed(detail::ApiConnection::createUserWithAuthKey, userReply, user, authKey, onSuccess, onError);
}

// Uses updateReply because the user named here may be the logged-in one, whose stored copies must
// then follow.
void Palvero::updateUserApiKey(const std::shared_ptr<User>& user, const std::string& apiKey,
                               const UserCallback& onSuccess, const ErrorCallback& onError) {
    sendKeyed(detail::ApiConnection::updateUserWithApiKey, updateReply, user, apiKey, onSuccess, onError);
}

void Palvero::updateUserAuthKey(const std::shared_ptr<User>& user, const std::string& authKey,
                                const UserCallback& onSuccess, const ErrorCallback& onError) {
    sendKeyed(detail::ApiConnection::updateUserWithAuthKey, updateReply, user, authKey, onSuccess, onError);
}

// The login is checked before the argument, so a call without a stored token reports the missing
// login even when `user` is null. The uid is not checked as in acceptUser: the token is what goes
// with the request.
void Palvero::updateCurrentUserDetails(const std::shared_ptr<User>& user, const UserCallback& onSuccess,
                                       const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    auto token = SDKUserDefaults().getAuthToken();
    if (!token) {
        return fail(PalveroException("ERROR_USER_NOT_LOGGED_IN",
                                     "Please log in to Palvero before calling this method"));
    }
    if (!user || !user->name()) {
        return fail(PalveroException("ERROR_INVALID_USER_NAME",
                                     "Invalid name provided for the user. Please provide a valid name"));
    }
    detail::ApiConnection::updateCurrentUser(*token, *user, updateReply(detail::orNoop(onSuccess), fail));
}

// Trims a copy of the uid for the request. The reply goes through userReply, so fetching the
// logged-in user does not refresh its stored copies.
void Palvero::getUser(const std::string& UID, const UserCallback& onSuccess, const ErrorCallback& onError) {
    auto fail = detail::orNoop(onError);
    if (detail::isBlankId(UID)) return fail(detail::blankUid());
    detail::ApiConnection::getUser(detail::trimmed(UID), userReply(detail::orNoop(onSuccess), fail));
}

void Palvero::blockUsers(const std::vector<std::string>& uids, const BlockResultCallback& onSuccess,
                         const ErrorCallback& onError) {
    sendBlock(detail::ApiConnection::blockUsers, uids, onSuccess, onError);
}

void Palvero::unblockUsers(const std::vector<std::string>& uids, const BlockResultCallback& onSuccess,
                           const ErrorCallback& onError) {
    sendBlock(detail::ApiConnection::unblockUsers, uids, onSuccess, onError);
}

}  // namespace palvero
