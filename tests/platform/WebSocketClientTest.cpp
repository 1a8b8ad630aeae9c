// The Beast WebSocket client against the test WSS server over real TLS on loopback.
#include "platform/WebSocketClient.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "palvero/Json.hpp"
#include "platform/EventLoop.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestWssServer.hpp"

namespace palvero::platform {
namespace {

using namespace std::chrono_literals;
using Kind = WebSocketEvent::Kind;
using test::TestWssServer;

// The overrides send this name to the loopback server, while the certificate is still checked
// against the name itself.
constexpr const char* kHost = "chat.palvero.chat";

// Collects a client's events as the event loop delivers them.
class Events {
  public:
    // Must run before connect(): an event sent earlier would be missed, and owner_ is written
    // without the lock. The handler captures this, so the object has to stay alive for as long as
    // events can be delivered.
    void attach(const std::shared_ptr<WebSocketClient>& client) {
        client->setEventHandler(
            [this](const std::shared_ptr<WebSocketClient>& from, std::span<const WebSocketEvent> batch) {
                std::lock_guard lock(m_);
                events_.insert(events_.end(), batch.begin(), batch.end());
                // Once false it stays false, so a single batch from another client is remembered
                // to the end of the test.
                fromOwner_ = fromOwner_ && from.get() == owner_;
                cv_.notify_all();
            });
        owner_ = client.get();
    }
    // The condition is tested before the first wait, so an event that has already arrived counts.
    // Returns false when the limit passes without one.
    bool waitFor(Kind kind, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return find(kind) != nullptr; });
    }
    // Returns a copy, so the caller can walk through it while the event loop goes on adding
    // events.
    std::vector<WebSocketEvent> all() {
        std::lock_guard lock(m_);
        return events_;
    }
    // Dereferences the search result without a check, so call it only after waitFor has returned
    // true for the same kind.
    WebSocketEvent first(Kind kind) {
        std::lock_guard lock(m_);
        return *find(kind);
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(m_);
        std::vector<std::string> out;
        for (auto& e : events_)
            if (e.kind == Kind::text) out.push_back(e.data);
        return out;
    }
    bool taggedWithOwner() {
        std::lock_guard lock(m_);
        return fromOwner_;
    }

  private:
    // The caller must hold m_. The pointer leads into events_ and the next insert may invalidate
    // it, so it must not be kept after the lock is released.
    const WebSocketEvent* find(Kind kind) const {
        for (auto& e : events_)
            if (e.kind == kind) return &e;
        return nullptr;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<WebSocketEvent> events_;
    // Used for comparing addresses only. It does not keep the client alive, which the test that
    // releases the last handle relies on.
    const WebSocketClient* owner_ = nullptr;
    bool fromOwner_ = true;
};

// Waits until the event loop has run everything posted before this call.
void drainLoop() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    eventLoop()->post([&] {
        // The flag is set and signalled under the lock, so the waiting function cannot return and
        // destroy the condition variable while notify_all still uses it.
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return done; }));
}

class WebSocketClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears an installed loop so that the default one is used. The tests block on condition
        // variables while they wait, so the loop has to run by itself; nothing here turns a manual
        // one.
        setEventLoop(nullptr);
        trust(server_.port(), test::testCertificates().caCertPem());
    }
    void TearDown() override {
        // The worker is stopped before the overrides are cleared, so no connect still under way
        // can see them change.
        shutdownWebSocketWorker();
        setWebSocketTestOverrides({});
    }
    // Replaces the overrides as a whole, so a test may call it again to change the port or the
    // trusted CA. Both names lead to the same port; they differ in that the certificate does not
    // cover elsewhere.example.org.
    static void trust(std::uint16_t port, const std::string& caPem) {
        WebSocketTestOverrides o;
        o.connectTo[kHost] = {"127.0.0.1", port};
        o.connectTo["elsewhere.example.org"] = {"127.0.0.1", port};
        o.extraCaPem = caPem;
        setWebSocketTestOverrides(o);
    }
    // Returns without waiting for the link: the outcome arrives later as an event. A test that
    // needs an open link waits for connected first.
    std::shared_ptr<WebSocketClient> open(Events& events, std::int64_t timeoutMs = 5000,
                                          const std::string& host = kHost) {
        auto client = webSocketFactory()->create("wss://" + host + ":443/", timeoutMs);
        // EXPECT is used because ASSERT returns without a value and so does not compile in a
        // function that returns one.
        EXPECT_TRUE(client);
        events.attach(client);
        client->connect();
        return client;
    }

    TestWssServer server_;
};

TEST_F(WebSocketClientTest, ConnectsAuthenticatesPingsAndIsAnswered) {
    Events events;
    auto client = open(events);
    ASSERT_TRUE(events.waitFor(Kind::connected));
    auto connected = events.first(Kind::connected);
    EXPECT_FALSE(connected.headers.empty());
    EXPECT_EQ(server_.record().targets, std::vector<std::string>{"/"});

    std::mutex m;
    std::condition_variable cv;
    int written = 0;
    // Shared by the text write and the ping, so the count reaches 2 only when both have completed.
    // It refers to local variables, which is why the test waits for both before going on.
    auto completion = [&] {
        std::lock_guard lock(m);
        ++written;
        cv.notify_all();
    };
    const Json auth = {
        {"appId", "app1"}, {"deviceId", "dev-1"}, {"type", "auth"}, {"body", {{"auth", "jwt"}}}};
    client->writeText(auth.dump(), completion);
    client->writePing(R"({"action":"ping"})", completion);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return written == 2; }));
    }
    ASSERT_TRUE(events.waitFor(Kind::text));
    ASSERT_TRUE(events.waitFor(Kind::pong));
    // A pong has to carry the payload of the ping it answers, so the text comes back unchanged.
    EXPECT_EQ(events.first(Kind::pong).data, R"({"action":"ping"})");
    const Json answer = Json::parse(events.texts().at(0));
    EXPECT_EQ(answer["type"], "auth");
    EXPECT_EQ(answer["deviceId"], "dev-1");
    EXPECT_EQ(answer["body"]["status"], "OK");
    EXPECT_EQ(answer["body"]["code"], "200");
    auto rec = server_.record();
    // The ping is a control frame and is recorded apart, so the auth text is the only entry among
    // the frames.
    EXPECT_EQ(rec.frames, std::vector<std::string>{auth.dump()});
    EXPECT_EQ(rec.pings, std::vector<std::string>{R"({"action":"ping"})"});
    EXPECT_TRUE(events.taggedWithOwner());
}

TEST_F(WebSocketClientTest, ServerPushAndCloseWithCodeAndReason) {
    Events events;
    auto client = open(events);
    ASSERT_TRUE(events.waitFor(Kind::connected));
    server_.pushText(R"({"type":"presence"})");
    ASSERT_TRUE(events.waitFor(Kind::text));
    server_.closeAll(4001, "going away for a test");
    ASSERT_TRUE(events.waitFor(Kind::disconnected));
    auto e = events.first(Kind::disconnected);
    // Codes from 4000 to 4999 are left to applications by the WebSocket protocol, so this one can
    // only come from the server's close frame and not from the client's own library.
    EXPECT_EQ(e.code, 4001);
    EXPECT_EQ(e.reason, "going away for a test");
    EXPECT_EQ(events.texts(), std::vector<std::string>{R"({"type":"presence"})"});
}

TEST_F(WebSocketClientTest, ADeadlineTooLongForTheClockIsNoDeadline) {
    Events events;
    // Adding INT64_MAX milliseconds to the current time would overflow. Taken as a time already
    // past, it would make an error the first event instead of connected.
    auto client = open(events, INT64_MAX);
    ASSERT_TRUE(events.waitFor(Kind::connected));
    EXPECT_EQ(events.all().front().kind, Kind::connected);
}

TEST_F(WebSocketClientTest, DroppedTcpIsAnAbnormalClosure) {
    Events events;
    auto client = open(events);
    ASSERT_TRUE(events.waitFor(Kind::connected));
    server_.dropAll();
    ASSERT_TRUE(events.waitFor(Kind::disconnected));
    // The protocol reserves 1006 for a link that ended without a close frame. It is never sent
    // over the wire, so the client has to supply it itself.
    EXPECT_EQ(events.first(Kind::disconnected).code, 1006);
}

TEST_F(WebSocketClientTest, OwnDisconnectEndsInCancelled) {
    Events events;
    auto client = open(events);
    ASSERT_TRUE(events.waitFor(Kind::connected));
    client->disconnect(1000);
    // A close the client asked for ends in cancelled, where a close or drop by the server ends in
    // disconnected.
    ASSERT_TRUE(events.waitFor(Kind::cancelled));
    EXPECT_TRUE(server_.waitFor([](const TestWssServer::Record& r) { return r.open == 0; }));
    // A write after the close is dropped: its completion never runs and the server sees nothing.
    bool ran = false;
    client->writeText("late", [&] { ran = true; });
    // Stopping the worker and then draining the loop makes the two checks below meaningful: a
    // completion that was merely late would have run by then.
    shutdownWebSocketWorker();
    drainLoop();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(server_.record().frames.empty());
}

TEST_F(WebSocketClientTest, ReleasingTheLastHandleClosesTheLink) {
    Events events;
    auto client = open(events);
    ASSERT_TRUE(events.waitFor(Kind::connected));
    ASSERT_EQ(server_.record().open, 1);
    // Events holds only a raw pointer, so this drops the test's only handle. The link closes only
    // if the worker and the handler do not keep the client alive between themselves.
    client.reset();
    EXPECT_TRUE(server_.waitFor([](const TestWssServer::Record& r) { return r.open == 0; }));
}

TEST_F(WebSocketClientTest, WritesFromSeveralThreadsArriveWholeAndInOrderPerThread) {
    server_.setAuthMode(TestWssServer::AuthMode::silent);
    Events events;
    auto client = open(events);
    ASSERT_TRUE(events.waitFor(Kind::connected));
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A null completion is allowed for a caller that does not need to know when the write
            // is done.
            for (int i = 0; i < kEach; ++i) client->writeText(Json{{"t", t}, {"i", i}}.dump(), nullptr);
        });
    }
    for (auto& th : threads) th.join();
    // Four threads with 50 frames each make 200. Waiting for the exact number catches a lost frame
    // as a timeout.
    ASSERT_TRUE(
        server_.waitFor([](const TestWssServer::Record& r) { return r.frames.size() == kThreads * kEach; }));
    // Holds the number expected next from each thread. Frames of different threads may mix freely,
    // but those of one thread must come as 0, 1, 2 and so on up to 49.
    std::vector<int> next(kThreads, 0);
    for (const auto& f : server_.record().frames) {
        const Json j = Json::parse(f);
        const int t = j["t"];
        EXPECT_EQ(j["i"], next[t]++);
    }
}

// Every failing connect ends in exactly one error event and never in connected.
void expectOneError(Events& events) {
    ASSERT_TRUE(events.waitFor(Kind::error));
    shutdownWebSocketWorker();  // nothing more can be posted after this
    drainLoop();
    // The list is read only after the worker has stopped and the loop is drained, so a second
    // error or a late connected event would be in it.
    auto all = events.all();
    ASSERT_EQ(all.size(), 1u) << toString(all.back().kind);
    EXPECT_EQ(all[0].kind, Kind::error);
    EXPECT_TRUE(all[0].error && !all[0].error->empty());
}

TEST_F(WebSocketClientTest, ServerCertificateFromAnotherCaIsRefused) {
    // The stranger's certificate carries the same host names as the usual one, so the refusal can
    // only be due to its issuer.
    auto otherCa = test::CertificateSet::make(test::defaultTestHostNames(), {"127.0.0.1"}, "Some Other CA");
    TestWssServer stranger(otherCa.get());
    // Leads the host name to the stranger's port while still trusting the shared CA only.
    trust(stranger.port(), test::testCertificates().caCertPem());
    Events events;
    auto client = open(events);
    expectOneError(events);
    EXPECT_NE(events.first(Kind::error).error->find("TLS"), std::string::npos);
    // The TLS handshake fails before the HTTP upgrade request is sent, so the server has upgraded
    // nothing.
    EXPECT_EQ(stranger.record().upgraded, 0);
}

TEST_F(WebSocketClientTest, HostNameNotInTheCertificateIsRefused) {
    Events events;
    // The CA is trusted in this test and the server is the usual one, so the name is the only
    // reason left for refusing.
    auto client = open(events, 5000, "elsewhere.example.org");
    expectOneError(events);
    EXPECT_EQ(server_.record().upgraded, 0);
}

TEST_F(WebSocketClientTest, WithoutTheTestCaTheServerIsNotTrusted) {
    // An empty text adds no extra CA. This shows that the other tests connect because of the CA
    // they add, and not because checking is turned off.
    trust(server_.port(), "");
    Events events;
    auto client = open(events);
    expectOneError(events);
    EXPECT_EQ(server_.record().upgraded, 0);
}

TEST_F(WebSocketClientTest, RefusedConnectionIsOneError) {
    server_.setAcceptMode(TestWssServer::AcceptMode::refuse);
    Events events;
    auto client = open(events);
    expectOneError(events);
}

TEST_F(WebSocketClientTest, SilentServerRunsIntoTheConnectDeadline) {
    server_.setAcceptMode(TestWssServer::AcceptMode::blackHole);
    Events events;
    // Taken before the client is made, so the measured time covers the whole deadline and cannot
    // come out shorter than 200 ms on a correct run.
    const auto start = std::chrono::steady_clock::now();
    auto client = open(events, 200);
    expectOneError(events);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(*events.first(Kind::error).error, "The request timed out.");
    // The server did accept the TCP connection, so the error comes from the silence after it and
    // not from a failed connect.
    EXPECT_EQ(server_.record().accepted, 1);
}

TEST_F(WebSocketClientTest, UpgradeOnAnotherPathIsRefused) {
    // Built by hand because open() asks for "/" in its URL.
    auto client = webSocketFactory()->create(std::string("wss://") + kHost + ":443/elsewhere", 5000);
    Events events;
    events.attach(client);
    client->connect();
    expectOneError(events);
    // The request reached the server with its path, so TLS had succeeded and the refusal is the
    // answer to the upgrade.
    EXPECT_EQ(server_.record().targets, std::vector<std::string>{"/elsewhere"});
}

TEST(WebSocketUrl, ReadsHostPortAndTarget) {
    struct Case {
        std::string url;
        bool ok;
        std::string host;
        std::uint16_t port;
        std::string target;
    };
    // A missing or empty port becomes 443 for wss, a missing path becomes "/", and the query stays
    // part of the target. Brackets around an IPv6 address are removed: "[::1]:9000" gives "::1"
    // and 9000. A port such as 99999, above the 16-bit limit of 65535, makes the whole URL
    // unreadable, as do user details or a space in the host.
    const std::vector<Case> cases{
        {"wss://h:443/", true, "h", 443, "/"},
        {"wss://h:/", true, "h", 443, "/"},  // an empty port is the default one
        {"wss://chat.example.org:8443/socket?x=1", true, "chat.example.org", 8443, "/socket?x=1"},
        {"wss://h", true, "h", 443, "/"},
        {"ws://h:80/", true, "h", 80, "/"},
        {"wss://[::1]:9000/", true, "::1", 9000, "/"},
        {"wss://:443/", false, "", 0, ""},
        {"wss://:/", false, "", 0, ""},
        {"https://h/", false, "", 0, ""},
        {"wss://h:99999/", false, "", 0, ""},
        {"wss://h:4a3/", false, "", 0, ""},
        {"wss://user:pw@h/", false, "", 0, ""},
        {"wss://h st/", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto parsed = parseWebSocketUrl(c.url);
        // ASSERT stops the test here, because the checks below dereference the parsed value.
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->target, c.target);
    }
    // A URL that cannot be read gives no client at all, so callers have to check for null before
    // they attach or connect.
    EXPECT_EQ(webSocketFactory()->create("wss://:/", 5000), nullptr);
}

}  // namespace
}  // namespace palvero::platform
