// The realtime layer with the reconnect policy installed, the scripted HTTP transport for the polls,
// a stored login and a recording connection delegate.
#pragma once

#include <map>

#include "RealtimeFixture.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/ServiceValues.hpp"
#include "facade/Runtime.hpp"
#include "palvero/config/Delegates.hpp"
#include "platform/HttpTransportFake.hpp"
#include "platform/Reachability.hpp"
#include "platform/TestDoubles.hpp"
#include "realtime/MessagePolling.hpp"
#include "realtime/ReconnectPolicy.hpp"

namespace palvero::testing {

// Lets a test play whole outages in virtual time and see what the reconnect policy made of them.
// ReconnectTest stores a login, answers each poll with an empty page and records polled batches
// and throttled notices. A typical test opens an authenticated link, drops it, then has
// runFailingConnects refuse each retry while the loop advances. The results are read from the
// clients made, the requests sent and the timers in the realtime state.
class ThrottleRecorder : public PalveroConnectionDelegate {
  public:
    void onfeatureThrottled() override { ++throttled; }
    int throttled = 0;
};

class ReconnectTest : public RealtimeTest {
  protected:
    using Status = PalveroTypes::ConnectionStatus;

    void SetUp() override {
        RealtimeTest::SetUp();
        detail::Runtime::Testing::setReconnectTick(nullptr);  // the reconnect policy's own tick
        http = std::make_shared<platform::FakeHttpTransport>(loop);
        http->setHandler([](const platform::HttpRequest&) {
            platform::HttpResponse r;
            r.status = 200;
            r.body = R"({"data":[]})";
            return r;
        });
        platform::setHttpTransport(http);
        platform::setReachability(std::make_shared<platform::SettableReachability>(true));
        detail::facadeState().update([](detail::FacadeValues& v) {
            v.apiHost = "abc.api-eu.palvero.chat";
            v.apiClientHost = "abc.apiclient-eu.palvero.chat";
            v.resourceId = "res-1";
        });
        defaults().setString(detail::SDKUserDefaults::KEY_UID, "u1");
        defaults().setString(detail::SDKUserDefaults::KEY_APPID, "abc");
        defaults().setString(detail::SDKUserDefaults::KEY_TOKEN, "secret-token");
        defaults().setInt(detail::SDKUserDefaults::KEY_POLLING_TIME, 5000);
        storeChatHost();
        detail::Runtime::Testing::setPolledBatch(
            [this](const std::optional<std::string>& data, const detail::SessionTicket&) {
                batches.push_back(data.value_or("<none>"));
            });
        recorder = std::make_shared<ThrottleRecorder>();
        // Table tests call TearDown and SetUp again on the same object between cases, so batches
        // of the previous case must go.
        batches.clear();
        detail::delegates().connection.set(recorder);
    }
    void TearDown() override {
        // Timers stop first, while the loop and the HTTP transport they work with are still
        // installed.
        detail::ReconnectPolicy::stopTimers();
        detail::Runtime::Testing::setPolledBatch(nullptr);
        detail::Runtime::Testing::setIncomingSessionEvents(nullptr);
        platform::setHttpTransport(nullptr);
        platform::setReachability(nullptr);
        RealtimeTest::TearDown();
    }

    /// An open link whose login the service accepted, as the auth answer leaves it.
    std::shared_ptr<platform::FakeWebSocketClient> authenticatedLink() {
        setRegistered(true);
        auto client = connectAndOpen();
        acceptAuth();
        return client;
    }
    /// What an accepted auth answer does to the realtime layer.
    void acceptAuth() {
        detail::realtimeState().update(
            [](detail::RealtimeValues& v) { v.connectionStatus = Status::connected; });
        controller()->setIsAccidentalDisconnect(false);
        controller()->setShouldLogout(true);
        detail::ReconnectPolicy::realtimeAuthenticated();
        detail::realtimeState().update([](detail::RealtimeValues& v) { v.reconnectAttempts = 0; });
    }
    void drop(const std::shared_ptr<platform::FakeWebSocketClient>& client) {
        // 1006 is the WebSocket code for a connection lost without a close frame.
        client->emitDisconnected("gone", 1006);
        loop->runPending();
    }
    /// Runs `ms` of virtual time in steps of 100 ms; each client made meanwhile (and one still
    /// connecting now) fails its connect `failAfterMs` after it was made (0: refused at once). Answers
    /// when each was made, counted from now.
    std::vector<std::int64_t> runFailingConnects(std::int64_t ms, std::int64_t failAfterMs = 0) {
        const std::int64_t start = loop->now();
        // Index of the first client to follow. With two clients and the second still connecting,
        // it is 1 and madeAt starts as {0}; with no connect in flight, madeAt starts empty.
        const std::size_t first = clients() > 0 && controller()->isConnecting() ? clients() - 1 : clients();
        std::vector<std::int64_t> madeAt(clients() - first, 0);
        std::size_t failed = 0;
        while (true) {
            while (first + madeAt.size() < clients()) madeAt.push_back(loop->now() - start);
            // Clients fail in the order they were made, each once. With failAfterMs 5000, a client
            // made at 0 fails at 5000 and one made at 7000 fails at 12000. A failure may bring a
            // new client at once, so the list is filled again inside the loop.
            while (failed < madeAt.size() && loop->now() - start >= madeAt[failed] + failAfterMs) {
                factory->clients()[first + failed++]->emitDisconnected("refused", 1006);
                loop->runPending();
                while (first + madeAt.size() < clients()) madeAt.push_back(loop->now() - start);
            }
            // Checked after the failures, so those due at the last moment still happen. Time moves
            // in 100 ms steps: an ms of 250 ends at 300, and a client made between two steps is
            // noted at the later one.
            if (loop->now() - start >= ms) return madeAt;
            loop->advance(100);
        }
    }
    /// Clients made so far (each connect makes one).
    std::size_t clients() const { return factory->clients().size(); }
    bool pollingRuns() const { return detail::isValid(state().pollingTimer); }
    bool socketRetryRuns() const { return detail::isValid(state().realtimeReconnectTimer); }

    /// The query items of a request, decoded.
    static std::map<std::string, std::string> queryOf(const platform::HttpRequest& request) {
        std::map<std::string, std::string> items;
        auto parts = platform::parseUrl(request.url);
        if (!parts || !parts->query) return items;
        std::string_view q = *parts->query;
        while (!q.empty()) {
            const auto amp = q.find('&');
            const std::string_view item = q.substr(0, amp);
            const auto eq = item.find('=');
            // Items are split before decoding, so an encoded & or = stays inside its value.
            // "a=1&b" gives a the value 1 and b an empty one; a repeated key keeps its last value.
            items[platform::percentDecode(item.substr(0, eq))] =
                eq == std::string_view::npos ? "" : platform::percentDecode(item.substr(eq + 1));
            q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
        }
        return items;
    }
    // Needs at least one request, as back() on an empty list is undefined; check requestCount()
    // first.
    std::map<std::string, std::string> lastQuery() const { return queryOf(http->requests().back()); }

    std::shared_ptr<platform::FakeHttpTransport> http;
    std::shared_ptr<ThrottleRecorder> recorder;
    std::vector<std::string> batches;
};

}  // namespace palvero::testing
