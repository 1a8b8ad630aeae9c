// Login and device endpoints: the auth token, the "/me" login and refresh, logout, the settings
// fetch, the push token and the heartbeat, with the device body most of them carry.
#include <atomic>
#include <mutex>
#include <thread>

#include "config/SDKUserDefaults.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/Device.hpp"
#include "platform/EventLoop.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/RestLayer.hpp"
#include "rest/StoredLogin.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

// The requests that send the source values keep the values they first saw for the process.
using SourceCopies = RestLayer::SourceCopies;
SourceCopies& sourceCopies() {
    return restLayer().sourceCopies;
}

// The member pointer picks the login or the ping slot, so both share one lock and one path. The
// slot is checked under the lock, the handler is asked with the lock released, and the slot is
// checked again before storing. Two threads may both ask the handler, but the second to store
// drops its own answer and returns the stored one.
SourceValues sourceCopy(std::optional<SourceValues> SourceCopies::*which) {
    auto& copies = sourceCopies();
    {
        std::lock_guard lock(copies.mutex);
        if (copies.*which) return *(copies.*which);
    }
    // Asked outside the lock: the handler is the facade's own code.
    const std::shared_ptr<LoginReplies> replies = restLayer().loginReplies();
    // With no login handler the empty values are stored too, so later calls get those empty values
    // until resetSourceCopies clears the slot.
    SourceValues now = replies ? replies->sourceValues() : SourceValues{};
    std::lock_guard lock(copies.mutex);
    if (!(copies.*which)) copies.*which = std::move(now);
    return *(copies.*which);
}

// The info grows with the form. The auth token, logout and push token forms get the three version
// fields; ping adds the origin, the time and the source values; login adds the session id of a
// running call on top of those.
Json appInfo(ApiConnection::DeviceBodyForm form) {
    using Form = ApiConnection::DeviceBodyForm;
    Json info = Json::object();
    info["version"] = std::string(ApiConnection::kDeviceLibraryVersion);
    info["osVersion"] = platform::device()->osVersion();
    info["apiVersion"] = std::string(apiVersion);
    if (form == Form::login || form == Form::ping) {
        info["origin"] = HostApp::current().bundleId();
        // The time is sent as a decimal string, not as a JSON number.
        info["uts"] = std::to_string(platform::eventLoop()->now());
        if (form == Form::login) {
            const std::shared_ptr<CallReplies> calls = restLayer().callReplies();
            // Without a call handler the ternary yields nullopt, so the same test covers no
            // handler, no active call and a call without a session id. In all three cases "sid" is
            // left out.
            if (std::optional<ActiveCallFacts> call = calls ? calls->activeCall() : std::nullopt;
                call && call->sessionId) {
                info["sid"] = *call->sessionId;
            }
        }
        const SourceValues source =
            sourceCopy(form == Form::login ? &SourceCopies::login : &SourceCopies::ping);
        // An empty source value leaves its key out instead of sending an empty string.
        if (!source.language.empty()) info["language"] = source.language;
        if (!source.platform.empty()) info["platform"] = source.platform;
        if (!source.resource.empty()) info["resource"] = source.resource;
    }
    return info;
}

// Sends the request; a request not sent for lack of network goes to `offline` (on the caller's
// thread, before this returns), every other outcome to `reply`.
void send(const std::function<EndPoint()>& make, std::function<void(const PalveroException&)> offline,
          RestCompletion reply) {
    // The flag is shared because the completion can run after send has returned, when a reference
    // to a local would dangle. It stays true just while execute is on this thread's stack.
    auto sending = std::make_shared<std::atomic<bool>>(true);
    const std::thread::id caller = std::this_thread::get_id();
    // The callers' make lambdas capture their arguments by reference, so make is valid only during
    // this call. The two handlers are moved into the completion because they must outlive it.
    ApiConnection::execute(LoginGate::notRequired, make,
                           [sending, caller, offline = std::move(offline), reply = std::move(reply)](
                               std::optional<std::string> data, std::optional<PalveroException> error) {
                               // Both tests are needed. The flag alone would also match a reply
                               // that reaches another thread before execute returns, and the
                               // thread alone would match a later reply delivered on the caller's
                               // own thread. Together they mean that the completion is running
                               // inside execute.
                               const bool gate = sending->load() && std::this_thread::get_id() == caller;
                               // The same error code arriving after execute has returned, or on
                               // another thread, is treated as an ordinary reply and goes to
                               // `reply`.
                               if (gate && error && error->errorCode() == "ERROR_INTERNET_UNAVAILABLE") {
                                   if (offline) offline(*error);
                                   return;
                               }
                               if (reply) reply(std::move(data), std::move(error));
                           });
    // From here on a completion goes to `reply`, even when it runs on the thread that called send.
    sending->store(false);
}

// A reply and an unsent request alike go to the same handler.
void sendToOne(const std::function<EndPoint()>& make, RestCompletion reply) {
    // The reply is copied into the offline lambda and also passed on as it is, so either branch
    // can call it. The lambda checks for an empty reply itself, because send sees a lambda that is
    // never empty.
    send(
        make,
        [reply](const PalveroException& e) {
            if (reply) reply(std::nullopt, e);
        },
        reply);
}

}  // namespace

// The form decides the fields. For example, the auth token body has deviceId, uid and appInfo,
// while the ping body has those three plus platform, userAgent and wsId. The push arguments are
// read for the push token form alone.
Json ApiConnection::deviceBody(DeviceBodyForm form, const std::string& uid, const std::string& pushToken,
                               const std::string& pushSettings) {
    Json body = Json::object();
    if (form != DeviceBodyForm::authToken) {
        body["platform"] = "ios";
        body["userAgent"] = "pv_ios_sdk";
    }
    body["deviceId"] = platform::device()->vendorIdentifier();
    if (form == DeviceBodyForm::authToken || form == DeviceBodyForm::ping) body["uid"] = uid;
    Json info = appInfo(form);
    if (form == DeviceBodyForm::pushToken) {
        // The push data goes inside appInfo, not at the top level of the body, so it has to be
        // added before info is moved into the body. Empty settings leave the "settings" key out.
        Json push{{"fcmDeviceToken", pushToken}};
        if (!pushSettings.empty()) push["settings"] = pushSettings;
        info["pushNotification"] = std::move(push);
    }
    body["appInfo"] = std::move(info);
    if (form == DeviceBodyForm::ping) body["wsId"] = resourceIdOrNew();
    return body;
}

// Both slots are cleared under one lock, so the next login and the next ping each ask the handler
// for fresh source values.
void ApiConnection::resetSourceCopies() {
    auto& copies = sourceCopies();
    std::lock_guard lock(copies.mutex);
    copies.login.reset();
    copies.ping.reset();
}

void ApiConnection::getSettings(const std::string& authToken, ErrorCallback onError,
                                SettingsCallback onSuccess, std::uint64_t login) {
    send(
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/settings"), HTTPMethod::get,
                                makeKeyHeaders(authToken, "authToken"));
        },
        onError,
        [onError, onSuccess, login](std::optional<std::string> data, std::optional<PalveroException> error) {
            if (auto replies = restLayer().loginReplies())
                replies->processSettingsResponse(std::move(data), std::move(error), onError, onSuccess,
                                                 login);
        });
}

void ApiConnection::loginWithAuthToken(const std::string& authToken, HTTPMethod method, ErrorCallback onError,
                                       UserCallback onSuccess, std::uint64_t login) {
    send(
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/me"), method, makeTokenHeaders(authToken),
                                deviceBody(DeviceBodyForm::login));
        },
        [onError, login](const PalveroException& e) {
            if (auto replies = restLayer().loginReplies()) replies->onLoginFailed(e, login);
            if (onError) onError(e);
        },
        [onError, authToken, onSuccess, login](std::optional<std::string> data,
                                               std::optional<PalveroException> error) {
            if (auto replies = restLayer().loginReplies())
                replies->processLoginResponse(std::move(data), std::move(error), onError, authToken,
                                              onSuccess, login);
        });
}

void ApiConnection::getMe(const std::string& authToken, HTTPMethod method, const std::string& settingsHash) {
    // This refresh sends no device body, unlike the login on the same path. An unsent request
    // reaches processMeResponse as an error with no data, just like a failed reply.
    sendToOne(
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/me"), method, makeTokenHeaders(authToken));
        },
        [settingsHash, authToken](std::optional<std::string> data, std::optional<PalveroException> error) {
            if (auto replies = restLayer().loginReplies())
                replies->processMeResponse(std::move(data), std::move(error), settingsHash, authToken);
        });
}

void ApiConnection::logout(const std::string& authToken) {
    sendToOne(
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/me"), HTTPMethod::delete_,
                                makeKeyHeaders(authToken, "authToken"), deviceBody(DeviceBodyForm::logout));
        },
        [](std::optional<std::string>, std::optional<PalveroException>) {
            if (auto replies = restLayer().loginReplies()) replies->logoutAnswered();
        });
}

void ApiConnection::createAuthToken(const std::string& uid, const std::string& apiKey, UserCallback onSuccess,
                                    ErrorCallback onError, std::uint64_t login) {
    send(
        [&] {
            return makeEndPoint(HostKind::api, apiPath("/users/%@/auth_tokens", {uid}), HTTPMethod::post,
                                makeKeyHeaders(apiKey, "apiKey"), deviceBody(DeviceBodyForm::authToken, uid));
        },
        [onError, login](const PalveroException& e) {
            if (auto replies = restLayer().loginReplies()) replies->releaseLoginInProgress(login);
            if (onError) onError(e);
        },
        [onSuccess, onError, login](std::optional<std::string> data, std::optional<PalveroException> error) {
            if (auto replies = restLayer().loginReplies())
                replies->processAuthTokenResponse(std::move(data), std::move(error), onSuccess, onError,
                                                  login);
        });
}

void ApiConnection::registerPushToken(const std::string& token, const std::string& settings,
                                      TextCallback onSuccess, ErrorCallback onError) {
    sendToOne(
        [&] {
            return makeEndPoint(HostKind::apiClient, apiPath("/me"), HTTPMethod::put, freshDefaultHeaders(),
                                deviceBody(DeviceBodyForm::pushToken, {}, token, settings));
        },
        [onSuccess, onError](std::optional<std::string> data, std::optional<PalveroException> error) {
            // Any data counts as success; its text is not parsed. With data present onError is not
            // called, even when there is no onSuccess.
            if (data) {
                if (onSuccess) onSuccess("Token  Registered Successfully");
            } else if (onError) {
                // The fallback covers a completion that carries neither data nor error, so onError
                // still gets an exception.
                onError(error.value_or(PalveroException("ERROR_JSON_EXCEPTION", "No reply.")));
            }
        });
}

void ApiConnection::registerPushTokenWithSettings(const std::string& token, const std::string& settings,
                                                  TextCallback onSuccess, ErrorCallback onError) {
    registerPushToken(token, settings, std::move(onSuccess), std::move(onError));
}

// The name does not drop the settings. Both variants pass them on unchanged, and deviceBody leaves
// them out when the string is empty.
void ApiConnection::registerPushTokenWithoutSettings(const std::string& token, const std::string& settings,
                                                     TextCallback onSuccess, ErrorCallback onError) {
    registerPushToken(token, settings, std::move(onSuccess), std::move(onError));
}

void ApiConnection::ping(const std::string& uid, const std::string& settingsHash,
                         std::int64_t settingsHashReceivedAt, const std::string& jwt) {
    sendToOne(
        [&] {
            HeaderMap headers = freshDefaultHeaders();
            // The optional headers are left out when their value is empty, or 0 for the receipt
            // time. A ping with just a jwt of "abc" adds a single header to the defaults:
            // authorization with "Bearer abc".
            if (!settingsHash.empty()) headers["settingsHash"] = settingsHash;
            if (!jwt.empty()) headers["authorization"] = "Bearer " + jwt;
            if (settingsHashReceivedAt != 0)
                headers["settingsHashReceivedAt"] = std::to_string(settingsHashReceivedAt);
            // The path is given as it stands, not built by apiPath as in the other requests here,
            // and it goes to the metrics host.
            return makeEndPoint(HostKind::metrics, "/ping", HTTPMethod::post, std::move(headers),
                                deviceBody(DeviceBodyForm::ping, uid));
        },
        [](std::optional<std::string> data, std::optional<PalveroException> error) {
            if (auto replies = restLayer().loginReplies())
                replies->onPingResponse(std::move(data), std::move(error));
        });
}

}  // namespace palvero::detail
