// Message frames pushed by the loopback chat service until the library's message delegate has them
// all, per second; beside it a bare Beast client reading the same frames from the same service.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "config/ConfigState.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/AppSettings.hpp"
#include "palvero/config/Delegates.hpp"
#include "palvero/config/HostApp.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/User.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "support/ChatSamples.hpp"
#include "support/ChatService.hpp"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace websocket = boost::beast::websocket;

// Times batches of 500 message frames pushed over a loopback TLS WebSocket, first until the
// library's message delegate has counted them, then until a plain Beast client has read them as a
// baseline. Each benchmark starts its own service and finishes connecting before the timed loop.
// In the library run the delegate raises a count under a mutex while the benchmark thread sleeps
// until its target is reached; the bare client reads on the benchmark thread itself.
constexpr int kFramesPerIteration = 500;

std::vector<std::string> messageFrames() {
    std::vector<std::string> frames;
    for (int i = 0; i < kFramesPerIteration; ++i) {
        palvero::Json message =
            palvero::test::textMessageJson(10'000 + i, "bob", "alice", "frame " + std::to_string(i));
        palvero::Json frame = {{"appId", palvero::test::ChatService::kAppId},
                               {"receiver", "alice"},
                               {"receiverType", "user"},
                               {"deviceId", "service"},
                               {"type", "message"},
                               {"sender", "bob"},
                               {"body", message}};
        frames.push_back(frame.dump());
    }
    return frames;
}

// One object takes both delegate roles, so a single mutex and condition variable guard the count
// and the connected flag. Only text messages raise the count.
class Counter : public palvero::PalveroMessageDelegate, public palvero::PalveroConnectionDelegate {
  public:
    void onTextMessageReceived(const std::shared_ptr<palvero::TextMessage>&) override {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    void connected() override {
        std::lock_guard lock(mutex);
        isConnected = true;
        changed.notify_all();
    }
    bool waitCount(long target) {
        std::unique_lock lock(mutex);
        // The condition is checked under the lock before sleeping, so frames that arrived before
        // the call are not missed. After 30 s the result is whether the target was reached by
        // then.
        return changed.wait_for(lock, 30s, [&] { return count >= target; });
    }
    bool waitConnected() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return isConnected; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    long count = 0;
    bool isConnected = false;
};

void BM_Frames_ToMessageDelegate(benchmark::State& state) {
    palvero::test::ChatService service;
    const auto folder = std::filesystem::temp_directory_path() / "palvero-bench-frames";
    // The folder name is fixed, so whatever an interrupted run left there is removed before the
    // library uses it.
    std::filesystem::remove_all(folder);
    palvero::platform::useInMemoryKeyValueSuites();
    palvero::platform::setSecureStore(std::make_shared<palvero::platform::InMemorySecureStore>());
    palvero::HostApp::install(
        palvero::HostApp().setBundleId("chat.palvero.bench").setDocumentsFolder(folder));
    palvero::test::ChatService::connectLibrary(service.httpsPort(), service.wssPort(), service.caPem());
    auto counter = std::make_shared<Counter>();
    // Both delegates are set before the login, so the connected call cannot come before there is
    // an object to receive it.
    palvero::Palvero::setMessagedelegate(counter);
    palvero::Palvero::setConnectiondelegate(counter);
    palvero::Palvero(
        palvero::test::ChatService::kAppId,
        palvero::AppSettings::AppSettingsBuilder().setRegion(palvero::test::ChatService::kRegion).build(),
        [](bool) {}, [](const palvero::PalveroException&) {});
    std::atomic<bool> loggedIn{false};
    palvero::Palvero::loginUID(
        "alice", palvero::test::ChatService::kApiKey,
        [&](const std::shared_ptr<palvero::User>&) { loggedIn = true; },
        [](const palvero::PalveroException&) {});
    if (!counter->waitConnected() || !loggedIn) {
        state.SkipWithError("the library did not connect to the chat service");
    } else {
        // The same 500 frames, ids included, are pushed again in each iteration, so the count
        // relies on repeated ids reaching the delegate too.
        const auto frames = messageFrames();
        long target = 0;
        for (auto _ : state) {
            for (const auto& f : frames) service.wss().pushText(f);
            // The count is never reset, so the target grows with it: 500 after the first batch,
            // 1500 after the third.
            target += kFramesPerIteration;
            if (!counter->waitCount(target)) {
                state.SkipWithError("frames did not all reach the message delegate");
                // Leaving by break rather than return lets the logout, disconnect and folder
                // removal below still run.
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    }
    palvero::Palvero::logout([](const std::string&) {});
    palvero::test::ChatService::disconnectLibrary();
    palvero::detail::resetConfigState();
    std::filesystem::remove_all(folder);
}
// Real time is used because the benchmark thread mostly sleeps while other threads work, and its
// own CPU time would leave that work out.
BENCHMARK(BM_Frames_ToMessageDelegate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frames_BareBeastClient(benchmark::State& state) {
    palvero::test::ChatService service;
    asio::io_context io;
    ssl::context tls(ssl::context::tls_client);
    tls.add_certificate_authority(asio::buffer(service.caPem()));
    tls.set_verify_mode(ssl::verify_peer);
    websocket::stream<ssl::stream<asio::ip::tcp::socket>> ws(io, tls);
    const std::string host = palvero::test::ChatService::chatHost();
    SSL_set_tlsext_host_name(ws.next_layer().native_handle(), host.c_str());
    ws.next_layer().set_verify_callback(ssl::host_name_verification(host));
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), service.wssPort());
    // The layers open from the inside out: TCP connect, TLS handshake, then the WebSocket upgrade.
    ws.next_layer().next_layer().connect(endpoint);
    ws.next_layer().handshake(ssl::stream_base::client);
    ws.handshake(host, "/");
    // Waits until the service itself counts the link as open, so the first push has a connection
    // to go to.
    if (!service.wss().waitFor([](const palvero::test::TestWssServer::Record& r) { return r.open == 1; })) {
        state.SkipWithError("the bare client did not connect");
        return;
    }
    const auto frames = messageFrames();
    boost::beast::flat_buffer buffer;
    for (auto _ : state) {
        for (const auto& f : frames) service.wss().pushText(f);
        for (int i = 0; i < kFramesPerIteration; ++i) {
            ws.read(buffer);
            // Each read appends one message to the buffer; emptying it keeps it from growing over
            // the run.
            buffer.consume(buffer.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    boost::system::error_code ec;
    // With an error code passed in, a failed close does not throw out of the benchmark.
    ws.close(websocket::close_code::normal, ec);
}
BENCHMARK(BM_Frames_BareBeastClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
