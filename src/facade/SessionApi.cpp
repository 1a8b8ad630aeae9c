// The facade's start-up, query, login and logout operations.
#include "facade/Runtime.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/AppSettings.hpp"
#include "palvero/model/User.hpp"
#include "platform/EventLoop.hpp"
#include "platform/HttpTransport.hpp"
#include "platform/WebSocketClient.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero {

// Hands the public entry points over to the detail functions: start-up, login and logout pass
// their callbacks through orNoop first, while the status queries read the guarded session and
// realtime values. The constructors and init do the same work on process-wide state, so Palvero
// objects share one session. Whether an AppSettings argument is given, not what it holds, picks
// startUp or startUpWithoutSettings.
Palvero::Palvero(const std::string& appId, const AppSettings&, const BoolCallback& onSuccess,
                 const ErrorCallback& onError) {
    detail::startUp(appId, detail::orNoop(onSuccess), detail::orNoop(onError));
}

Palvero::Palvero(const std::string& appId, const BoolCallback& onSuccess, const ErrorCallback& onError) {
    detail::startUpWithoutSettings(appId, detail::orNoop(onSuccess), detail::orNoop(onError));
}

void Palvero::init(const std::string& appId, const AppSettings&, const BoolCallback& onSuccess,
                   const ErrorCallback& onError) {
    detail::startUp(appId, detail::orNoop(onSuccess), detail::orNoop(onError));
}

void Palvero::init(const std::string& appId, const BoolCallback& onSuccess, const ErrorCallback& onError) {
    detail::startUpWithoutSettings(appId, detail::orNoop(onSuccess), detail::orNoop(onError));
}

bool Palvero::isInitialised() {
    // Runtime::forgetTheRun copies this flag into the fresh values, so a true answer outlives
    // shutdown().
    return detail::sessionState().read([](const detail::SessionValues& v) { return v.isInitialised; });
}

std::optional<PalveroTypes::ConnectionStatus> Palvero::getConnectionStatus() {
    // This is the status held in the realtime layer's state; the socket itself is not asked.
    return detail::realtimeState().read([](const detail::RealtimeValues& v) { return v.connectionStatus; });
}

std::shared_ptr<User> Palvero::getLoggedInUser() {
    return detail::loggedInUser();
}

void Palvero::shutdown() {
    // The Runtime object stays alive after this, so a later init works on the same instance.
    detail::Runtime::instance().shutdown();
}

void Palvero::startServices() {
    auto controller = detail::PalveroSocketController::shared();
    // With the socket already connected, the call leaves it as it is.
    if (!controller->isConnected()) controller->connect();
}

void Palvero::stopServices() {}

void Palvero::setSource(const std::string& resource, const std::string& platform,
                        const std::string& language) {
    // All three values change in one update, so a reader such as sourceValues() cannot see a new
    // resource beside an old language.
    detail::sessionState().update([&](detail::SessionValues& v) {
        v.sourceResource = resource;
        v.sourcePlatform = platform;
        v.sourceLanguage = language;
    });
}

void Palvero::loginUID(const std::string& uid, const std::string& apiKey, const UserCallback& onSuccess,
                       const ErrorCallback& onError) {
    detail::loginWithUID(uid, apiKey, detail::orNoop(onSuccess), detail::orNoop(onError));
}

void Palvero::loginAuthToken(const std::string& authToken, const UserCallback& onSuccess,
                             const ErrorCallback& onError) {
    detail::loginWithAuthToken(authToken, detail::orNoop(onSuccess), detail::orNoop(onError));
}

void Palvero::logout(const TextCallback& onSuccess, const ErrorCallback&) {
    detail::logout(detail::orNoop(onSuccess));
}

}  // namespace palvero
