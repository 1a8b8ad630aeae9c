// An HTTPS service on 127.0.0.1 for tests: scripted answers by method, host and path, every request
// recorded, and faults on demand. The Beast machinery stays in TestService.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palvero/Json.hpp"
#include "platform/HttpTransport.hpp"

namespace palvero::test {

class CertificateSet;

/// One request as the service received it.
struct RecordedRequest {
    std::string method;
    /// The "Host" field without a port.
    std::string host;
    /// The path as sent (percent-encoding kept).
    std::string path;
    /// The text after "?" (none when the target had no "?").
    std::optional<std::string> query;
    /// Fields in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /// The first field named `name` (ignoring case), if any.
    std::optional<std::string> header(std::string_view name) const;
    /// Every field named `name` (ignoring case).
    std::size_t headerCount(std::string_view name) const;
};

/// What the service answers, or the fault it shows instead.
struct ScriptedResponse {
    enum class Fault {
        none,
        /// Closes the connection without answering.
        dropConnection,
        /// Announces the whole body but sends only its first half, then closes.
        truncatedBody,
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Fault fault = Fault::none;
    /// Waits this long before answering (the rest of the service keeps running).
    std::chrono::milliseconds delay{0};

    /// `status` with `body` as an "application/json" text.
    static ScriptedResponse json(int status, const Json& body);
    /// `status` with {"error": {"code": code, "message": message}}.
    static ScriptedResponse errorEnvelope(int status, std::string code, std::string message);
    /// `status` with `body` as sent, without any content type.
    static ScriptedResponse text(int status, std::string body);
    static ScriptedResponse withFault(Fault fault);
};

class TestService {
  public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    /// Starts the service on an ephemeral port of 127.0.0.1 with the given certificate (the shared
    /// test certificate when none is given).
    explicit TestService(std::shared_ptr<const CertificateSet> certificates = nullptr);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    int port() const;

    /// Answers every request that matches with `response`. An empty method, host or path matches
    /// anything; the route added last wins over earlier ones that also match.
    void route(std::string method, std::string host, std::string path, ScriptedResponse response);
    void route(std::string method, std::string host, std::string path, Handler handler);
    /// Answers the next matching request with `response`, once; queued answers come before routes.
    void enqueue(std::string method, std::string host, std::string path, ScriptedResponse response);
    /// Forgets every route, queued answer and recorded request.
    void reset();

    /// Every request received so far, in order.
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    /// Waits until at least `count` requests have come in or `timeout` has passed.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    /// The CA certificate (PEM) that the service's certificate chains to.
    const std::string& caCertPem() const;
    /// Transport settings that send every host on port 443 here and trust the service's CA.
    platform::CurlTransportOptions transportOptions() const;

    /// Stops serving (also done by the destructor); open connections are closed.
    void stop();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace palvero::test
