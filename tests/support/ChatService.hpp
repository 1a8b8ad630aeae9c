// A small chat service on loopback for whole-library tests, the example and the benchmarks: the
// HTTPS test service answers logins, settings and message sends for any number of users, and the
// WSS test server carries the realtime frames, pushed on demand or relayed between the users' devices.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"
#include "support/ChatDirectory.hpp"
#include "support/TestService.hpp"
#include "support/TestWssServer.hpp"

namespace palvero::test {

class ChatService {
  public:
    static constexpr const char* kAppId = "e2eapp";
    static constexpr const char* kRegion = "eu";
    static constexpr const char* kApiKey = "test-api-key";

    /// Starts both servers. The service knows every user id it is asked about.
    ChatService();
    ~ChatService();
    ChatService(const ChatService&) = delete;
    ChatService& operator=(const ChatService&) = delete;

    /// The realtime host the settings name (a name the test certificate covers).
    static std::string chatHost();

    int httpsPort() const { return rest_.port(); }
    std::uint16_t wssPort() const { return wss_.port(); }
    const std::string& caPem() const { return rest_.caCertPem(); }
    TestService& rest() { return rest_; }
    TestWssServer& wss() { return wss_; }

    /// Points this process's library at a chat service on these ports (HTTPS transport and WSS
    /// client overrides), trusting `caPem`. Call before the library's start-up.
    static void connectLibrary(int httpsPort, std::uint16_t wssPort, const std::string& caPem);
    /// Undoes connectLibrary: stops the network workers and the event loop.
    static void disconnectLibrary();

    /// The settings document of the login replies; `pollingEnabled` asks for polling instead of realtime,
    /// `heartbeat` leaves the heartbeat on.
    static Json settingsDocument(bool pollingEnabled = false, bool heartbeat = false);
    /// Whether the settings of later logins leave the heartbeat on (off by default).
    void setHeartbeat(bool on) { heartbeat_ = on; }

    /// Pushes a frame of `type` with `body` on every open connection, as sent by `sender` to `receiver`.
    void push(const std::string& type, const std::string& sender, const std::string& receiver,
              const std::string& receiverType, const Json& body);
    /// Pushes a "message" frame carrying `message` (a message dictionary).
    void pushMessage(const Json& message);

    /// While on, receipts, typing indicators and transient messages that one device writes are pushed
    /// on every open connection (the writing device drops its own by the device id).
    void setRelay(bool on);

    /// Every message the service stored from a send, in order.
    std::vector<Json> sentMessages() const;
    /// Number of "/me" logins answered.
    int logins() const { return logins_.load(); }
    /// Number of heartbeats ("/ping") received.
    int heartbeats() const { return heartbeats_.load(); }
    /// The service's users, blocks, groups and members.
    ChatDirectory& directory() { return directory_; }

  private:
    ScriptedResponse handle(const RecordedRequest& request);
    void relayLoop();

    TestService rest_;
    TestWssServer wss_;
    ChatDirectory directory_{kApiKey};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> uidOfToken_;
    std::vector<Json> messages_;
    std::int64_t nextId_ = 5000;
    std::atomic<int> logins_{0};
    std::atomic<bool> heartbeat_{false};
    std::atomic<int> heartbeats_{0};
    std::atomic<bool> relay_{false};
    std::atomic<bool> stopping_{false};
    std::thread relayThread_;
};

}  // namespace palvero::test
