// The WSS side of the loopback test service: a WebSocket server over TLS on 127.0.0.1 that
// answers the auth frame, records what it gets and injects faults on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace palvero::test {

class CertificateSet;

class TestWssServer {
  public:
    /// How the server answers an "auth" frame.
    enum class AuthMode { ok, refused, silent };
    /// How it treats new TCP connections.
    enum class AcceptMode { normal, refuse, blackHole };

    /// What the server has seen so far.
    struct Record {
        std::vector<std::string> frames;   ///< text frames received, in order, from every connection
        std::vector<std::string> pings;    ///< ping payloads received
        std::vector<std::string> targets;  ///< request targets of the upgrades
        int accepted = 0;                  ///< TCP connections accepted
        int upgraded = 0;                  ///< WebSocket connections opened
        int open = 0;                      ///< WebSocket connections open now
    };

    /// Listens on an ephemeral port of 127.0.0.1 with the server certificate of `certificates`
    /// (the shared test set when null).
    explicit TestWssServer(const CertificateSet* certificates = nullptr);
    ~TestWssServer();
    TestWssServer(const TestWssServer&) = delete;
    TestWssServer& operator=(const TestWssServer&) = delete;

    std::uint16_t port() const;
    /// The CPU time the server's network thread has used so far (for benchmarks: is it the bound?).
    std::chrono::nanoseconds networkThreadCpuTime() const;

    void setAuthMode(AuthMode mode);
    void setAcceptMode(AcceptMode mode);

    /// Sends a text frame on every open connection.
    void pushText(const std::string& text);
    /// Sends the text frames, in order, on every open connection, handed to the server in one go.
    void pushTexts(const std::vector<std::string>& texts);
    /// The same, the frames written to the TLS stream in one write (a few TLS records) rather than one
    /// write and one record each: a reader of the batch is then bound by itself, not by the server.
    void pushTextsInOneWrite(const std::vector<std::string>& texts);
    /// Closes every open connection with a close frame of `code` and `reason` (at most 123 bytes).
    void closeAll(std::uint16_t code, const std::string& reason);
    /// Drops the TCP connection of every open connection, without a close frame.
    void dropAll();

    Record record() const;
    /// Waits until `pred` holds for the record, at most `limit`; answers whether it does.
    bool waitFor(const std::function<bool(const Record&)>& pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    /// The auth answer body the server sends for `mode` (as JSON text).
    static std::string authAnswerBody(AuthMode mode);

      struct Impl;  // network-side state, defined in the .cpp

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace palvero::test
