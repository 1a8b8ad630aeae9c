// The loopback chat service: REST answers, realtime pushes and the relay between devices.
#include "support/ChatService.hpp"

#include <chrono>

#include "palvero/BuildConfig.hpp"
#include "platform/EventLoop.hpp"
#include "platform/HttpTransport.hpp"
#include "platform/WebSocketClient.hpp"
#include "support/ChatSamples.hpp"
#include "support/PushRegistration.hpp"

namespace palvero::test {

namespace {

// Plays the chat service on the local machine: it answers the library's REST calls, pushes frames
// over the WebSocket server and relays some frames the library sends. handle() asks the directory
// first and then tries its own routes; a posted message is stored, pushed as a frame and returned.
// A separate thread runs relayLoop() from construction until the destructor joins it. mutex_
// guards the token map, the message ids and the stored messages. connectLibrary() points the
// library at the local ports, and disconnectLibrary() undoes that.
constexpr std::string_view kApiPrefix = "/v3.0";

Json dataReply(const Json& data) {
    return Json{{"data", data}};
}

// Paths without the prefix pass unchanged, which is how "/api/v1/online-members" reaches the
// directory in full.
std::string stripPrefix(const std::string& path) {
    return path.starts_with(kApiPrefix) ? path.substr(kApiPrefix.size()) : path;
}

// The fields of a multipart/form-data body as a JSON object; a file part becomes
// {"fileName": ..., "size": <bytes>}. Good enough for the library's own uploads.
Json multipartFields(const std::string& contentType, const std::string& body) {
    Json fields = Json::object();
    const auto at = contentType.find("boundary=");
    if (at == std::string::npos) return fields;
    // 9 is the length of "boundary=". A quoted value is cut at its closing quote; an unquoted one
    // is taken to the end of the header.
    std::string boundary = contentType.substr(at + 9);
    if (!boundary.empty() && boundary.front() == '"')
        boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    const std::string delimiter = "--" + boundary;
    std::size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the body.
        if (body.compare(pos, 2, "--") == 0) break;
        const std::size_t headersEnd = body.find("\r\n\r\n", pos);
        // The line break before a delimiter belongs to the delimiter, so it is part of the search
        // and is left out of the content and its size. A part without a blank line or a following
        // delimiter ends the loop, keeping the fields read so far.
        const std::size_t next = body.find("\r\n" + delimiter, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) break;
        const std::string headers = body.substr(pos, headersEnd - pos);
        const std::size_t contentStart = headersEnd + 4;
        // Gives the text between the quotes after the key. The first match wins, so "name" has to
        // come before "filename" in the part's headers.
        auto quoted = [&](const std::string& key) -> std::optional<std::string> {
            const auto k = headers.find(key + "=\"");
            if (k == std::string::npos) return std::nullopt;
            const auto start = k + key.size() + 2;
            return headers.substr(start, headers.find('"', start) - start);
        };
        if (auto name = quoted("name")) {
            if (auto file = quoted("filename"))
                fields[*name] = {{"fileName", *file}, {"size", next - contentStart}};
            else
                fields[*name] = body.substr(contentStart, next - contentStart);
        }
        // Skips only the line break, leaving pos on the delimiter that the top of the loop steps
        // over.
        pos = next + 2;
    }
    return fields;
}

}  // namespace

ChatService::ChatService() {
    rest_.route("", "", "", [this](const RecordedRequest& r) { return handle(r); });
    // Started last, once the WebSocket server that the loop waits on has been constructed.
    relayThread_ = std::thread([this] { relayLoop(); });
}

// The flag has to be set before the join, or the loop would never end; its wait is limited to 100
// ms, so the join is short. The relay thread is gone before the sockets close, as it pushes
// through them. The REST side is stopped while the members its handler uses still exist.
ChatService::~ChatService() {
    stopping_ = true;
    relayThread_.join();
    wss_.closeAll(1001, "service stopping");
    rest_.stop();
}

std::string ChatService::chatHost() {
    return std::string("chat.") + build::kProductionDomain;
}

// REST and WebSocket connections are redirected separately, so both need the local port and the
// CA. The WebSocket entry is keyed by chatHost(), the same name settingsDocument() gives as
// CHAT_HOST; if the two differed, the redirect would not match the host the library is told to
// use.
void ChatService::connectLibrary(int httpsPort, std::uint16_t wssPort, const std::string& caPem) {
    platform::CurlTransportOptions options;
    options.connectTo.push_back({"", 443, "127.0.0.1", httpsPort});
    options.extraCaPem = caPem;
    platform::setHttpTransport(std::make_shared<platform::CurlHttpTransport>(std::move(options)));
    platform::WebSocketTestOverrides overrides;
    overrides.connectTo[chatHost()] = {"127.0.0.1", wssPort};
    overrides.extraCaPem = caPem;
    platform::setWebSocketTestOverrides(overrides);
}

// The transport, the WebSocket worker and the event loop are shut down first, and only then are
// the local redirects dropped.
void ChatService::disconnectLibrary() {
    platform::shutdownHttpTransport();
    platform::shutdownWebSocketWorker();
    platform::shutdownEventLoop();
    platform::setHttpTransport(nullptr);
    platform::setWebSocketTestOverrides({});
}

// The ports are strings and name the public 443, not the local ports, because connectLibrary()
// does the redirecting. The heartbeat flag is inverted, since the service's setting disables the
// ping.
Json ChatService::settingsDocument(bool pollingEnabled, bool heartbeat) {
    return {{"CHAT_HOST", chatHost()},
            {"CHAT_WS_PORT", "443"},
            {"CHAT_WSS_PORT", "443"},
            {"MODE", "DEFAULT"},
            {"POLLING_ENABLED", pollingEnabled},
            {"ANALYTICS_PING_DISABLED", !heartbeat},
            {"APP_VERSION", build::kLibraryMajorVersion},
            {"settingsHash", "settings-hash-1"}};
}

ScriptedResponse ChatService::handle(const RecordedRequest& request) {
    const std::string path = stripPrefix(request.path);
    // Finds the user behind the request's auth token; a missing or unknown token gives an empty
    // string. It takes mutex_ itself, so it must not be called with that lock held.
    auto tokenUid = [&]() -> std::string {
        auto token = request.header("authToken");
        std::lock_guard lock(mutex_);
        auto it = token ? uidOfToken_.find(*token) : uidOfToken_.end();
        return it == uidOfToken_.end() ? std::string() : it->second;
    };
    // The directory goes first and takes whatever it knows; the routes below see only what it
    // declined, such as a login on "/me".
    if (auto answer = directory_.answer(request, path, tokenUid())) return *answer;

    if (request.method == "POST" && path.starts_with("/users/") && path.ends_with("/auth_tokens")) {
        if (request.header("apiKey") != kApiKey)
            return ScriptedResponse::errorEnvelope(401, "ERR_APIKEY_NOT_FOUND", "The API key is not valid.");
        // Cuts the uid out of the middle: "/users/u1/auth_tokens" has 21 characters, less 7 in
        // front and 12 behind leaves the 2 of "u1".
        const std::string uid = path.substr(7, path.size() - 7 - std::string_view("/auth_tokens").size());
        // Derived from the uid alone, so asking again gives the same token and earlier ones stay
        // valid.
        const std::string token = "token-" + uid;
        {
            std::lock_guard lock(mutex_);
            uidOfToken_[token] = uid;
        }
        return ScriptedResponse::json(
            200, dataReply({{"uid", uid}, {"authToken", token}, {"createdAt", 1700000000}}));
    }
    if (pushNotificationOf(request)) return answerPushRegistration(tokenUid());
    if (path == "/me" && request.method == "PUT") {
        const std::string uid = tokenUid();
        if (uid.empty())
            return ScriptedResponse::errorEnvelope(401, "AUTH_ERR_AUTH_TOKEN_NOT_FOUND",
                                                   "The auth token is not valid.");
        // Counted after the token check, so refused logins do not add to it.
        ++logins_;
        // The "jwt-" prefix is what ChatDirectory::onlineCounts() looks for, so the two have to
        // change together.
        Json user = {{"uid", uid},
                     {"name", "User " + uid},
                     {"status", "online"},
                     {"jwt", "jwt-" + uid},
                     {"settings", settingsDocument(false, heartbeat_)}};
        return ScriptedResponse::json(200, dataReply(user));
    }
    if (request.method == "POST" && path.ends_with("/ping")) {
        ++heartbeats_;
        return ScriptedResponse::json(200, dataReply(Json::object()));
    }
    if (path == "/me" && request.method == "DELETE")
        return ScriptedResponse::json(200, dataReply(Json::object()));
    if (path == "/settings") return ScriptedResponse::json(200, dataReply(settingsDocument(false, heartbeat_)));
    if (request.method == "POST" &&
        (path == "/messages" || (path.starts_with("/messages/") && path.ends_with("/thread")))) {
        const std::string uid = tokenUid();
        if (uid.empty())
            return ScriptedResponse::errorEnvelope(401, "AUTH_ERR_AUTH_TOKEN_NOT_FOUND",
                                                   "The auth token is not valid.");
        const std::string contentType = request.header("Content-Type").value_or("");
        const bool upload = contentType.starts_with("multipart/form-data");
        // Both forms end up as one JSON object of fields; text that does not parse becomes a
        // discarded value and is refused with 400 below.
        Json body =
            upload ? multipartFields(contentType, request.body) : Json::parse(request.body, nullptr, false);
        if (!body.is_object())
            return ScriptedResponse::errorEnvelope(400, "ERR_BAD_REQUEST", "The body is not JSON.");
        Json data = body.value("data", Json::object());
        // In an upload every form field is text, so "data" arrives as a string holding JSON and is
        // parsed a second time. Anything that is not an object is replaced by an empty one, as
        // fields are added to it next.
        if (data.is_string()) data = Json::parse(data.get<std::string>(), nullptr, false);
        if (!data.is_object()) data = Json::object();
        for (const auto& [name, value] : body.items()) {
            // "fileName" is the mark multipartFields() puts on a file part; plain text fields are
            // passed over. Only the name and size are known here, so the type is a general one.
            if (!value.is_object() || !value.contains("fileName")) continue;
            data["attachments"] = Json::array(
                {{{"name", value["fileName"]},
                  {"size", value["size"]},
                  {"mimeType", "application/octet-stream"},
                  {"url", "https://files.palvero.test/" + value["fileName"].get<std::string>()}}});
        }
        const std::string receiver = body.value("receiver", "");
        const std::string resource = request.header("resource").value_or("");
        // Taken from the request header, replacing a "resource" the client may have put into its
        // data.
        data["resource"] = resource;
        data["entities"] = {{"sender", userEntity(uid, "User " + uid)},
                            {"receiver", userEntity(receiver, "User " + receiver)}};
        Json message;
        {
            // Numbering and storing share one lock, so messages_ stays in id order when requests
            // overlap. The braces are evaluated from left to right, so the times use the number
            // just raised: from 41, the id is "42" and sentAt 1700000042.
            std::lock_guard lock(mutex_);
            message = {
                {"id", std::to_string(++nextId_)},
                {"sender", uid},
                {"receiver", receiver},
                {"receiverType", body.value("receiverType", "user")},
                {"category", body.value("category", "message")},
                {"type", body.value("type", "text")},
                {"sentAt", 1700000000 + nextId_},
                {"updatedAt", 1700000000 + nextId_},
                {"conversationId", uid < receiver ? uid + "_user_" + receiver : receiver + "_user_" + uid},
                {"data", data}};
            messages_.push_back(message);
        }
        Json frame = {
            {"appId", kAppId},      {"receiver", receiver}, {"receiverType", message["receiverType"]},
            {"deviceId", resource}, {"type", "message"},    {"sender", uid},
            {"body", message}};
        // Pushed outside the lock and before the REST answer is returned, so the library may get
        // the frame before the reply to its own request.
        wss_.pushText(frame.dump());
        return ScriptedResponse::json(200, dataReply(message));
    }
    return ScriptedResponse::errorEnvelope(404, "ERR_ROUTE_NOT_FOUND",
                                           "No route for " + request.method + " " + path);
}

// Sends a frame made by the service itself; its deviceId is the fixed "service" instead of a
// sending device's resource. Nothing is added to messages_.
void ChatService::push(const std::string& type, const std::string& sender, const std::string& receiver,
                       const std::string& receiverType, const Json& body) {
    Json frame = {{"appId", kAppId},       {"receiver", receiver}, {"receiverType", receiverType},
                  {"deviceId", "service"}, {"type", type},         {"sender", sender},
                  {"body", body}};
    wss_.pushText(frame.dump());
}

// Takes the frame's addressing from the message's own fields, so a group message has to carry
// "receiverType" or it goes out as one to a user.
void ChatService::pushMessage(const Json& message) {
    push("message", message.value("sender", ""), message.value("receiver", ""),
         message.value("receiverType", "user"), message);
}

void ChatService::setRelay(bool on) {
    relay_ = on;
}

// Holds the messages posted over REST, in id order, and not those sent with pushMessage(). The
// copy is made under the lock.
std::vector<Json> ChatService::sentMessages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void ChatService::relayLoop() {
    // Counts the frames already dealt with, so each is looked at once: with 3 seen and 5 recorded,
    // the next round handles indexes 3 and 4.
    std::size_t seen = 0;
    while (!stopping_) {
        // Wakes as soon as a frame arrives; the short limit only lets the loop notice the stop.
        if (!wss_.waitFor([&](const TestWssServer::Record& r) { return r.frames.size() > seen; },
                          std::chrono::milliseconds(100)))
            continue;
        auto frames = wss_.record().frames;
        for (; seen < frames.size(); ++seen) {
            // Frames that arrive while the relay is off are still counted as seen, so switching it
            // on later does not replay them.
            if (!relay_) continue;
            Json frame = Json::parse(frames[seen], nullptr, false);
            if (!frame.is_object()) continue;
            const std::string type = frame.value("type", "");
            // Sent back as the original text, not as parsed and dumped again. Chat messages are
            // not in the list because handle() pushes those when they are posted.
            if (type == "receipts" || type == "typing_indicator" || type == "transient_message")
                wss_.pushText(frames[seen]);
        }
    }
}

}  // namespace palvero::test
