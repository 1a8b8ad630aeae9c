// Message frames per second over a real TLS WebSocket from the test WSS server, which writes each batch
// in one write: through the library's socket controller, incoming reader and dispatch to a message
// delegate on the real event loop (with the file-backed settings store a host gets), and beside it a
// bare Beast client that only reads the same frames, reads and parses them, reads, parses and builds
// their messages on one thread, and does that on two threads as the library does (reading on one,
// decoding on the other): the equal-work baseline. The frames are made outside the timing.
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <time.h>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/ConfigState.hpp"
#include "config/SDKUserDefaults.hpp"
#include "model/JsonHelpers.hpp"
#include "model/JsonText.hpp"
#include "model/MessageFactory.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/Delegates.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/TextMessage.hpp"
#include "platform/EventLoop.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreFile.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStore.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "platform/WebSocketClient.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestWssServer.hpp"

namespace {

namespace platform = palvero::platform;
namespace detail = palvero::detail;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using palvero::test::TestWssServer;
using namespace std::chrono_literals;

constexpr const char* kChatHost = "chat.palvero.chat";

// One server for the whole program; each run waits until the previous run's link is gone, because
// the server pushes to every open connection.
TestWssServer& server() {
    static TestWssServer instance;
    return instance;
}

bool waitForNoOpenLink() {
    return server().waitFor([](const TestWssServer::Record& r) { return r.open == 0; }, 10s);
}

// Message frames as the service pushes them: text, image and custom messages from another device,
// with sender and receiver entities and metadata. Ids rise across the whole program.
std::int64_t nextId = 5000;

std::string messageFrame(std::int64_t id) {
    const std::string n = std::to_string(id);
    const std::string entities =
        R"("entities":{"sender":{"entityType":"user","entity":{"uid":"alice","name":"Alice Example",)"
        R"("avatar":"https://cdn.example.com/a/alice.png","status":"available","role":"default",)"
        R"("lastActiveAt":1700000000}},"receiver":{"entityType":"user","entity":{"uid":"me",)"
        R"("name":"Me","status":"available"}}})";
    std::string body;
    switch (id % 10) {
        case 3:
        case 7:
            body = R"({"id":")" + n +
                   R"(","category":"message","type":"image","receiverType":"user","receiver":"me",)"
                   R"("sender":"alice","sentAt":1700000000,"conversationId":"alice_user_me","data":{)"
                   R"("text":"look","muid":"m-)" +
                   n +
                   R"(","resource":"web-1","attachments":[{"name":"photo.jpg","extension":"jpg",)"
                   R"("mimeType":"image/jpeg","url":"https://files.example.com/photo.jpg","size":248113}],)"
                   R"("metadata":{"width":1024},)" +
                   entities + "}}";
            break;
        case 5:
            body = R"({"id":")" + n +
                   R"(","category":"custom","type":"location","receiverType":"user","receiver":"me",)"
                   R"("sender":"alice","sentAt":1700000000,"conversationId":"alice_user_me","data":{)"
                   R"("customData":{"latitude":52.52,"longitude":13.405},"muid":"m-)" +
                   n + R"(","resource":"web-1",)" + entities + "}}";
            break;
        default:
            body = R"({"id":")" + n +
                   R"(","category":"message","type":"text","receiverType":"user","receiver":"me",)"
                   R"("sender":"alice","sentAt":1700000000,"conversationId":"alice_user_me","data":{)"
                   R"("text":"Message )" +
                   n + R"(: see you after lunch","muid":"m-)" + n +
                   R"(","resource":"web-1","metadata":{"mentions":["me"]},)" + entities + "}}";
            break;
    }
    return R"({"appId":"app-1","deviceId":"web-1","type":"message","receiver":"me","receiverType":"user",)"
           R"("sender":"alice","body":)" +
           body + "}";
}

// Counts what a reader got and lets the benchmark thread wait for a total, with a deadline. The
// waiter is woken once, when the total is reached: waking it on every frame would cost the reading
// thread more than the frame itself.
class Tally {
  public:
    void add(std::size_t bytes, bool inOrder) {
        bool reached = false;
        {
            std::lock_guard lock(mutex_);
            ++frames_;
            bytes_ += bytes;
            if (!inOrder) ++outOfOrder_;
            reached = frames_ == target_;
        }
        if (reached) changed_.notify_all();
    }
    bool waitFor(std::int64_t frames) {
        std::unique_lock lock(mutex_);
        target_ = frames;
        return changed_.wait_for(lock, 30s, [&] { return frames_ >= frames; });
    }
    std::int64_t frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::int64_t bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::int64_t outOfOrder() const {
        std::lock_guard lock(mutex_);
        return outOfOrder_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t frames_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t outOfOrder_ = 0;
    std::int64_t target_ = -1;
};

// Pushes one iteration's frames, made outside the timing, in one write and waits until the reader has
// them all; answers false on a timeout.
bool pushAndWait(benchmark::State& state, int count, Tally& tally, std::int64_t& expectedFrames,
                 std::int64_t& expectedBytes, std::vector<std::string>& frames) {
    state.PauseTiming();
    frames.clear();
    for (int i = 0; i < count; ++i) frames.push_back(messageFrame(nextId++));
    for (const std::string& f : frames) expectedBytes += static_cast<std::int64_t>(f.size());
    state.ResumeTiming();
    server().pushTextsInOneWrite(frames);
    expectedFrames += count;
    return tally.waitFor(expectedFrames);
}

// The share of the wall time the server's network thread was busy, over the timed part of a run.
class ServerLoad {
  public:
    void start() {
        cpu_ = server().networkThreadCpuTime();
        wall_ = std::chrono::steady_clock::now();
    }
    double share() const {
        const auto cpu = server().networkThreadCpuTime() - cpu_;
        const auto wall = std::chrono::steady_clock::now() - wall_;
        return std::chrono::duration<double>(cpu).count() / std::chrono::duration<double>(wall).count();
    }

  private:
    std::chrono::nanoseconds cpu_{0};
    std::chrono::steady_clock::time_point wall_;
};

// The CPU time of the library's event-loop thread (microseconds), read on that thread.
double loopThreadCpuMicros() {
    std::promise<double> answer;
    auto future = answer.get_future();
    platform::eventLoop()->post([&answer] {
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        answer.set_value(static_cast<double>(cpu.tv_sec) * 1e6 + static_cast<double>(cpu.tv_nsec) / 1e3);
    });
    return future.get();
}

// The message delegate: every message it gets must be the next id pushed.
class CountingDelegate final : public palvero::PalveroMessageDelegate {
  public:
    explicit CountingDelegate(std::int64_t firstId) : expected_(firstId) {}
    void onTextMessageReceived(const std::shared_ptr<palvero::TextMessage>& m) override { note(m->id()); }
    void onMediaMessageReceived(const std::shared_ptr<palvero::MediaMessage>& m) override { note(m->id()); }
    void onCustomMessageReceived(const std::shared_ptr<palvero::CustomMessage>& m) override { note(m->id()); }
    Tally tally;

  private:
    void note(std::int64_t id) {
        // Only the loop's thread calls the delegate, so expected_ needs no lock.
        const bool inOrder = id == expected_;
        expected_ = id + 1;
        tally.add(0, inOrder);
    }
    std::int64_t expected_;
};

// The library as a logged-in host app has it: stored login and chat host in the file-backed suites of
// a data folder of its own, the connect-to override that sends the chat host to the test server, the
// test CA trusted, the real event loop.
class LibrarySession {
  public:
    explicit LibrarySession(std::int64_t firstId) : delegate_(std::make_shared<CountingDelegate>(firstId)) {
        folder_ = std::filesystem::temp_directory_path() / ("palvero-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        platform::setLibraryDataFolder(folder_);
        platform::setKeyValueSuiteOpener(nullptr);
        platform::resetKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        detail::resetConfigState();
        detail::realtimeState().reset();
        detail::PalveroSocketController::resetShared();
        platform::WebSocketTestOverrides o;
        o.connectTo[kChatHost] = {"127.0.0.1", server().port()};
        o.extraCaPem = palvero::test::testCertificates().caCertPem();
        platform::setWebSocketTestOverrides(o);
        detail::SDKUserDefaults defaults;
        defaults.setString(detail::SDKUserDefaults::chat_host, kChatHost);
        defaults.setString(detail::SDKUserDefaults::chat_wss_port, "443");
        defaults.setString(detail::SDKUserDefaults::KEY_APPID, "app-1");
        defaults.setString(detail::SDKUserDefaults::KEY_JWT, "jwt-1");
        defaults.setString(detail::SDKUserDefaults::KEY_UID, "me");
        palvero::Palvero::setMessagedelegate(delegate_);
    }
    ~LibrarySession() {
        detail::PalveroSocketController::resetShared();
        platform::shutdownWebSocketWorker();
        platform::shutdownEventLoop();
        platform::setWebSocketTestOverrides({});
        detail::realtimeState().reset();
        detail::resetConfigState();
        platform::setSecureStore(nullptr);
        platform::setKeyValueSuiteOpener(nullptr);
        platform::resetKeyValueSuites();
        platform::setLibraryDataFolder(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    /// Connects; the auth frame reaches the server, whose answer the loop handles before any push.
    bool connect() {
        const std::size_t before = server().record().frames.size();
        detail::PalveroSocketController::shared()->connect();
        return server().waitFor([&](const TestWssServer::Record& r) { return r.frames.size() > before; },
                                10s);
    }
    Tally& tally() { return delegate_->tally; }
    /// How many times the settings file has been written so far.
    std::uint64_t settingsWrites() const {
        auto suite = std::dynamic_pointer_cast<platform::FileKeyValueStore>(
            platform::openKeyValueSuite(detail::SDKUserDefaults::kSuiteName));
        return suite ? suite->fileWrites() : 0;
    }
    std::int64_t outOfOrder() const { return delegate_->tally.outOfOrder(); }

  private:
    std::filesystem::path folder_;
    std::shared_ptr<CountingDelegate> delegate_;
};

void report(benchmark::State& state, std::int64_t frames, std::int64_t bytes, const ServerLoad& load) {
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(bytes);
    state.counters["frame_bytes"] = frames ? static_cast<double>(bytes) / static_cast<double>(frames) : 0;
    state.counters["server_thread_busy"] = load.share();
}

void BM_SocketFrames_LibraryToDelegate(benchmark::State& state) {
    if (!waitForNoOpenLink()) return state.SkipWithError("an earlier link is still open");
    std::int64_t expectedFrames = 0;
    std::int64_t expectedBytes = 0;
    std::vector<std::string> frames;
    LibrarySession session(nextId);
    if (!session.connect()) return state.SkipWithError("the auth frame did not reach the server");
    // A first frame outside the timing: it also proves the link and the delegate are in place.
    frames.push_back(messageFrame(nextId++));
    server().pushText(frames.back());
    if (!session.tally().waitFor(1)) return state.SkipWithError("the first frame did not reach the delegate");
    expectedFrames = 1;
    ServerLoad load;
    load.start();
    const std::uint64_t writesBefore = session.settingsWrites();
    const double loopCpuBefore = loopThreadCpuMicros();
    for (auto _ : state) {
        if (!pushAndWait(state, static_cast<int>(state.range(0)), session.tally(), expectedFrames, expectedBytes,
                         frames)) {
            return state.SkipWithError("not every frame reached the delegate");
        }
    }
    if (session.tally().frames() != expectedFrames || session.outOfOrder() != 0) {
        return state.SkipWithError("the delegate got frames twice or out of order");
    }
    report(state, expectedFrames - 1, expectedBytes, load);
    // The writes of the latest message id that the frames caused, per 1000 frames.
    const auto writes = static_cast<double>(session.settingsWrites() - writesBefore);
    state.counters["settings_writes"] =
        expectedFrames > 1 ? writes * 1000.0 / static_cast<double>(expectedFrames - 1) : 0;
    // The loop thread's CPU time per frame: beside the wall time per frame, how long it waited.
    state.counters["loop_cpu_us_per_frame"] =
        expectedFrames > 1 ? (loopThreadCpuMicros() - loopCpuBefore) / static_cast<double>(expectedFrames - 1) : 0;
}
BENCHMARK(BM_SocketFrames_LibraryToDelegate)
    ->Arg(200)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the bare client does with each frame it reads.
enum class Work {
    read,             // nothing: the link and TLS alone
    parse,            // simdjson's parse of the frame
    decode,           // what the library does with a message frame: parse, then the message of its body
    decodeOnThread,   // the same on a second thread, the reading thread handing each frame over
};

// The library's reading of a message frame (the frame parsed, its body read from simdjson's values
// into the message); true when a message came out.
bool decodeFrame(std::string_view bytes) {
    const detail::JsonText text(bytes);
    std::optional<std::string_view> body;
    {
        const detail::JsonDocument document(text);
        const detail::JsonView frame = document.root();
        if (!frame.objectMember("body").present() || frame.member("type").string() != "message") return false;
        body = text.memberText("body");
    }
    return body && detail::messageFromText(text, *body).value != nullptr;
}

// A minimal WSS client of its own: TLS with the test CA and host-name check, the upgrade, and a
// thread that reads frames until the server closes the link, doing `work` with each.
class BareClient {
  public:
    explicit BareClient(Work work) : work_(work) {
        tls_.set_verify_mode(ssl::verify_peer);
        const std::string& ca = palvero::test::testCertificates().caCertPem();
        tls_.add_certificate_authority(asio::buffer(ca.data(), ca.size()));
        ws_ = std::make_unique<Stream>(io_, tls_);
    }
    ~BareClient() {
        if (reader_.joinable()) {
            server().closeAll(1000, "done");
            reader_.join();
        }
        if (decoder_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
            }
            handed_.notify_one();
            decoder_.join();
        }
    }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    /// Opens the link; answers an error text, empty on success.
    std::string connect(std::uint16_t port) {
        try {
            SSL* native = ws_->next_layer().native_handle();
            X509_VERIFY_PARAM_set1_host(SSL_get0_param(native), kChatHost, 0);
            SSL_set_tlsext_host_name(native, kChatHost);
            tcp::resolver resolver(io_);
            asio::connect(beast::get_lowest_layer(*ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
            beast::get_lowest_layer(*ws_).set_option(tcp::no_delay(true));
            ws_->next_layer().handshake(ssl::stream_base::client);
            ws_->handshake(std::string(kChatHost) + ":" + std::to_string(port), "/");
        } catch (const std::exception& e) {
            return e.what();
        }
        if (work_ == Work::decodeOnThread) decoder_ = std::thread([this] { decodeAll(); });
        reader_ = std::thread([this] { readAll(); });
        return {};
    }
    Tally tally;

  private:
    using Stream = beast::websocket::stream<ssl::stream<tcp::socket>>;

    void readAll() {
        beast::flat_buffer buffer;
        for (;;) {
            boost::system::error_code ec;
            const std::size_t n = ws_->read(buffer, ec);
            if (ec) return;
            const auto data = buffer.cdata();
            const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
            bool read = true;
            switch (work_) {
                case Work::read:
                    break;
                case Work::parse: {
                    const detail::JsonText text(bytes);
                    read = detail::JsonDocument(text).root().isObject();
                    break;
                }
                case Work::decode:
                    read = decodeFrame(bytes);
                    break;
                case Work::decodeOnThread: {
                    // Handed over as the library's reader hands a frame to its loop: a copy of the text.
                    {
                        std::lock_guard lock(mutex_);
                        frames_.emplace_back(bytes);
                    }
                    handed_.notify_one();
                    buffer.consume(buffer.size());
                    continue;
                }
            }
            buffer.consume(buffer.size());
            tally.add(n, read);
        }
    }

    void decodeAll() {
        std::deque<std::string> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                handed_.wait(lock, [&] { return done_ || !frames_.empty(); });
                if (frames_.empty()) return;
                batch.swap(frames_);
            }
            for (const std::string& frame : batch) tally.add(frame.size(), decodeFrame(frame));
            batch.clear();
        }
    }

    Work work_;
    asio::io_context io_;
    ssl::context tls_{ssl::context::tls_client};
    std::unique_ptr<Stream> ws_;
    std::thread reader_;
    std::thread decoder_;
    std::mutex mutex_;
    std::condition_variable handed_;
    std::deque<std::string> frames_;
    bool done_ = false;
};

void bareClientRun(benchmark::State& state, Work work) {
    if (!waitForNoOpenLink()) return state.SkipWithError("an earlier link is still open");
    std::int64_t expectedFrames = 0;
    std::int64_t expectedBytes = 0;
    std::vector<std::string> frames;
    BareClient client(work);
    if (auto failure = client.connect(server().port()); !failure.empty()) {
        return state.SkipWithError(("the bare client did not connect: " + failure).c_str());
    }
    if (!server().waitFor([](const TestWssServer::Record& r) { return r.open == 1; }, 10s)) {
        return state.SkipWithError("the server did not see the link open");
    }
    ServerLoad load;
    load.start();
    for (auto _ : state) {
        if (!pushAndWait(state, static_cast<int>(state.range(0)), client.tally, expectedFrames, expectedBytes,
                         frames)) {
            return state.SkipWithError("not every frame reached the bare client");
        }
    }
    // Every byte pushed must have been read, no more, and each frame must have done its work.
    if (client.tally.frames() != expectedFrames || client.tally.bytes() != expectedBytes ||
        client.tally.outOfOrder() != 0) {
        return state.SkipWithError("the bare client read other frames than were pushed");
    }
    report(state, expectedFrames, expectedBytes, load);
}

void BM_SocketFrames_BareBeastClient(benchmark::State& state) {
    bareClientRun(state, Work::read);
}
BENCHMARK(BM_SocketFrames_BareBeastClient)->Arg(200)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare client parsing each frame: the parse's share.
void BM_SocketFrames_BareClientParse(benchmark::State& state) {
    bareClientRun(state, Work::parse);
}
BENCHMARK(BM_SocketFrames_BareClientParse)->Arg(200)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare client doing the library's work on each frame on its reading thread: parse and message.
void BM_SocketFrames_BareClientParseAndFactory(benchmark::State& state) {
    bareClientRun(state, Work::decode);
}
BENCHMARK(BM_SocketFrames_BareClientParseAndFactory)
    ->Arg(200)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The equal-work baseline: the same work on a second thread, as the library reads on its WebSocket
// worker and decodes on its event loop.
void BM_SocketFrames_BareClientTwoThreads(benchmark::State& state) {
    bareClientRun(state, Work::decodeOnThread);
}
BENCHMARK(BM_SocketFrames_BareClientTwoThreads)->Arg(200)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
