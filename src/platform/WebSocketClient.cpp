// The real WebSocket client: Boost.Beast over OpenSSL on one network thread, events posted to the
// event loop. This is the only library unit that includes Beast.
#include "platform/WebSocketClient.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/EventLoop.hpp"
#include "platform/LoopBatches.hpp"
#include "platform/RuntimeShutdown.hpp"

namespace palvero::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The switch has no default on purpose of its result: a value that matches no enumerator falls
// through to "unknown", so the answer is never null.
const char* toString(WebSocketEvent::Kind kind) {
    using K = WebSocketEvent::Kind;
    switch (kind) {
        case K::connected:
            return "connected";
        case K::disconnected:
            return "disconnected";
        case K::cancelled:
            return "cancelled";
        case K::text:
            return "text";
        case K::binary:
            return "binary";
        case K::ping:
            return "ping";
        case K::pong:
            return "pong";
        case K::error:
            return "error";
        case K::viabilityChanged:
            return "viabilityChanged";
        case K::reconnectSuggested:
            return "reconnectSuggested";
    }
    return "unknown";
}

std::optional<WebSocketUrl> parseWebSocketUrl(const std::string& url) {
    WebSocketUrl out;
    std::string rest;
    if (url.rfind("wss://", 0) == 0) {
        out.secure = true;
        out.port = 443;
        rest = url.substr(6);
    } else if (url.rfind("ws://", 0) == 0) {
        out.secure = false;
        out.port = 80;
        rest = url.substr(5);
    } else {
        return std::nullopt;
    }
    // The authority ends at the first of these three, since a query or fragment may follow the
    // host with no path. When none is there, `slash` is npos, the authority is all of `rest` and
    // the target keeps its default.
    const auto slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) {
        out.target = rest.substr(slash);
        if (out.target[0] != '/') out.target.insert(0, "/");
        if (const auto hash = out.target.find('#'); hash != std::string::npos) out.target.resize(hash);
    }
    if (authority.find('@') != std::string::npos) return std::nullopt;  // no credentials in the URL
    std::string portText;
    // An IPv6 literal holds colons of its own, so it must be bracketed to carry a port:
    // "[::1]:9000" gives host "::1" and port text "9000". The brackets are dropped from the host;
    // only a port may follow them.
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        out.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        const auto colon = authority.rfind(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (out.host.empty()) return std::nullopt;
    // Refuses spaces, control characters and bytes outside ASCII, so the host can go into the Host
    // header and the certificate check as it stands. Refusing '%' also rules out IPv6 zone
    // suffixes and percent-encoding.
    for (char c : out.host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '/' || c == '\\' || c == '%') return std::nullopt;
    }
    if (!portText.empty()) {
        // Five digits make at most 99999, so the sum below cannot overflow; 65536 to 99999 and 0
        // are refused after the loop.
        if (portText.size() > 5) return std::nullopt;
        unsigned long port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + static_cast<unsigned long>(c - '0');
        }
        if (port == 0 || port > 65535) return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
    }
    return out;
}

namespace {

// The network thread shared by every client. Handles keep only a weak reference, so shutting it
// down destroys every session with the io_context that owns its sockets.
class Worker {
  public:
    // The work guard keeps `run` from returning while no client has anything pending. The thread
    // is the last member, so the io_context, the guard and the mutex exist before it starts.
    Worker()
        : guard_(io.get_executor()), thread_([this] {
              // An exception that leaves a handler comes out of `run`; calling it again keeps one
              // failing handler from ending the network thread for every client. A normal return
              // means the context was stopped, and ends the loop.
              for (;;) {
                  try {
                      io.run();
                      break;
                  } catch (...) {
                  }
              }
          }) {}
    ~Worker() { stop(); }

    // May be called again: after the first join the thread is no longer joinable. It must not run
    // on the network thread, which would then join itself. Handlers still queued are not run; they
    // are destroyed with the io_context.
    void stop() {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        guard_.reset();
        io.stop();
        thread_.join();
    }

    // Declared first, so it is destroyed last, after the guard and the thread that use it.
    asio::io_context io;

  private:
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::mutex mutex_;
    std::thread thread_;
};

// Never destroyed: the stop at exit (RuntimeShutdown) uses them, whenever it runs.
std::mutex& globalsMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// The slots are handed out by reference, so callers hold `globalsMutex` for as long as they touch
// one.
std::shared_ptr<Worker>& workerSlot() {
    static auto* w = new std::shared_ptr<Worker>;
    return *w;
}
WebSocketTestOverrides& overridesSlot() {
    static WebSocketTestOverrides o;
    return o;
}
std::shared_ptr<WebSocketFactory>& factorySlot() {
    static std::shared_ptr<WebSocketFactory> f;
    return f;
}

// Makes the network thread at the first connection. After `shutdownWebSocketWorker` has emptied
// the slot, the next connection makes a new one.
std::shared_ptr<Worker> worker() {
    std::lock_guard lock(globalsMutex());
    if (!workerSlot()) {
        workerSlot() = std::make_shared<Worker>();
        shutdownRuntimeAtExit();
    }
    return workerSlot();
}

bool isIpAddress(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Session holds a weak reference to its BeastClient and BeastClient one to its Session, so neither
// keeps the other alive. Commands go from the client to the session by a post to the network
// thread; events come back through `emit` and `deliver`. The larger Session methods are defined
// below BeastClient because `emit` needs its full type.
class BeastClient;

// One connection attempt and the link it opens. Lives on the network thread only, owned by its
// pending operations: it ends when the link is closed and nothing waits any more.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(asio::io_context& io, WebSocketUrl url, WebSocketTestOverrides overrides, std::int64_t timeoutMs,
            std::weak_ptr<BeastClient> owner)
        : url_(std::move(url)),
          overrides_(std::move(overrides)),
          timeoutMs_(timeoutMs),
          owner_(std::move(owner)),
          sslContext_(ssl::context::tls_client),
          resolver_(io),
          ws_(io, sslContext_),
          deadline_(io) {}

    void start();
    void enqueueText(std::string text, WebSocketClient::WriteCompletion completion) {
        enqueue(Out{Out::text, std::move(text), std::move(completion), 0});
    }
    void enqueuePing(std::string payload, WebSocketClient::WriteCompletion completion) {
        if (payload.size() > websocket::ping_data::static_capacity)
            return;  // a ping payload is at most 125 bytes
        enqueue(Out{Out::ping, std::move(payload), std::move(completion), 0});
    }
    void close(std::uint16_t code);
    // Ends the session silently: `abandoned_` mutes both `emit` and `complete`. Closing the socket
    // makes the pending operations finish, and their handlers let go of the last references to the
    // session.
    void abandon() {
        abandoned_ = true;
        finished_ = true;
        shutdownSocket();
    }

  private:
    struct Out {
        // A text or ping leaves `code` at 0; a close uses only `code` and has no payload or
        // completion.
        enum Kind { text, ping, close } kind;
        std::string payload;
        WebSocketClient::WriteCompletion completion;
        std::uint16_t code;
    };

    void onResolved(const error_code& ec, const tcp::resolver::results_type& results);
    void onTcpConnected(const error_code& ec);
    void onTlsHandshake(const error_code& ec);
    void onUpgrade(const error_code& ec);
    void read();
    void onRead(const error_code& ec, std::size_t bytes);
    void enqueue(Out out);
    void pump();
    void failConnect(const std::string& why);
    void emit(WebSocketEvent event);
    void complete(WebSocketClient::WriteCompletion completion);
    // Closing the socket and cancelling the timer and the resolver is what brings every pending
    // handler to its end. The error is ignored because the link is being given up whatever the
    // close answers.
    void shutdownSocket() {
        error_code ignored;
        deadline_.cancel();
        resolver_.cancel();
        beast::get_lowest_layer(ws_).close(ignored);
    }

    WebSocketUrl url_;
    WebSocketTestOverrides overrides_;
    std::int64_t timeoutMs_;
    // Weak, so a session cannot keep alive a client that its callers have dropped.
    std::weak_ptr<BeastClient> owner_;
    // Must stay above `ws_`, whose SSL object is made from this context in the constructor.
    ssl::context sslContext_;
    tcp::resolver resolver_;
    websocket::stream<ssl::stream<tcp::socket>> ws_;
    asio::steady_timer deadline_;
    beast::flat_buffer buffer_;
    // A member because the upgrade fills it asynchronously, after the call that started the
    // handshake has returned.
    websocket::response_type response_;
    // While `writing_` is set, the front entry is the frame on its way out, and its payload is the
    // buffer being sent. Adding at the back of a deque leaves references to the front valid, so
    // frames can be queued during a write.
    std::deque<Out> queue_;
    bool writing_ = false;
    bool open_ = false;      // upgraded and not yet closed
    bool closing_ = false;   // our own close was asked for
    bool finished_ = false;  // the final event has been sent (or none will be)
    bool abandoned_ = false;
};

// The handle that callers hold. Everything it does goes to its session on the network thread.
class BeastClient final : public WebSocketClient, public std::enable_shared_from_this<BeastClient> {
  public:
    BeastClient(std::string url, WebSocketUrl parts, std::int64_t timeoutMs, WebSocketTestOverrides overrides)
        : url_(std::move(url)),
          parts_(std::move(parts)),
          timeoutMs_(timeoutMs),
          overrides_(std::move(overrides)) {}

    ~BeastClient() override {
        // Closing the link with the last handle: nobody could receive its events any more.
        withSession([](Session& s) { s.abandon(); });
    }

    void setEventHandler(WebSocketEventHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // Needs the client to be owned by a shared_ptr, since the session gets `weak_from_this`. Calls
    // that follow are posted behind `start` on the same thread, so they find a started session;
    // text and pings are still dropped until the upgrade is done.
    void connect() override {
        auto w = worker();
        std::shared_ptr<Session> session;
        {
            std::lock_guard lock(mutex_);
            if (started_) return;  // one client, one connection: a new link needs a new client
            started_ = true;
            worker_ = w;
            session = std::make_shared<Session>(w->io, parts_, overrides_, timeoutMs_, weak_from_this());
            session_ = session;
        }
        // The posted handler owns the session until `start` has handed references to its first
        // asynchronous operations.
        asio::post(w->io, [session] { session->start(); });
    }

    void disconnect(std::uint16_t closeCode) override {
        withSession([closeCode](Session& s) { s.close(closeCode); });
    }

    void writeText(std::string text, WriteCompletion completion) override {
        withSession([text = std::move(text), completion = std::move(completion)](Session& s) mutable {
            s.enqueueText(std::move(text), std::move(completion));
        });
    }

    void writePing(std::string payload, WriteCompletion completion) override {
        withSession([payload = std::move(payload), completion = std::move(completion)](Session& s) mutable {
            s.enqueuePing(std::move(payload), std::move(completion));
        });
    }

    const std::string& url() const override { return url_; }

    /// From the network thread: hands `event` to the event loop with the others waiting there.
    void deliver(WebSocketEvent event) {
        inbox_.push(std::move(event), [self = shared_from_this()] { self->dispatchWaiting(); });
    }

  private:
    // On the loop: every event waiting, in one call of the handler.
    void dispatchWaiting() {
        inbox_.take(batch_);
        // Nothing to hand over means no call, so a handler never sees an empty batch.
        if (batch_.empty()) return;
        // Copied under the lock and called outside it: a handler may write, disconnect or replace
        // itself, and each of these takes the same non-recursive mutex.
        WebSocketEventHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler) handler(shared_from_this(), batch_);
    }

    template <typename F>
    void withSession(F&& f) {
        std::shared_ptr<Worker> w;
        std::weak_ptr<Session> weak;
        {
            std::lock_guard lock(mutex_);
            w = worker_.lock();
            weak = session_;
        }
        if (!w) return;
        // The weak reference is locked on the network thread and not here, so a caller's thread
        // never holds the last reference and never destroys the session's sockets. The lambda is
        // mutable so that `f` can move its captured text and completion on.
        asio::post(w->io, [weak, f = std::forward<F>(f)]() mutable {
            if (auto s = weak.lock()) f(*s);
        });
    }

    const std::string url_;
    const WebSocketUrl parts_;
    const std::int64_t timeoutMs_;
    const WebSocketTestOverrides overrides_;
    // Guards the handler, `started_` and the two weak references, which callers on different
    // threads may use. The const members need no lock.
    std::mutex mutex_;
    WebSocketEventHandler handler_;
    bool started_ = false;
    std::weak_ptr<Worker> worker_;
    std::weak_ptr<Session> session_;
    LoopBatches<WebSocketEvent> inbox_;
    std::vector<WebSocketEvent> batch_;  // the batch being handled; the loop's thread only
};

// Does not look at `finished_`: the final event is sent after that flag is set. If the client is
// already gone, the session gives itself up here.
void Session::emit(WebSocketEvent event) {
    if (abandoned_) return;
    auto client = owner_.lock();
    if (!client) {
        abandon();
        return;
    }
    client->deliver(std::move(event));
}

// Completions run on the event loop, not on the network thread. One runs only after its frame was
// written; a frame that was dropped or failed leaves its completion uncalled.
void Session::complete(WebSocketClient::WriteCompletion completion) {
    if (!completion || abandoned_) return;
    eventLoop()->post(std::move(completion));
}

// Sets `finished_` before closing the socket, because the close makes the current step's handler
// run with an error. That handler sees the flag and returns, so an attempt reports one error at
// most.
void Session::failConnect(const std::string& why) {
    if (finished_) return;
    finished_ = true;
    WebSocketEvent e;
    e.kind = WebSocketEvent::Kind::error;
    e.error = why;
    emit(std::move(e));
    shutdownSocket();
}

// Sets up certificate checks first and starts the timer and the look-up last, so a bad setting
// fails before anything goes out on the network. From here the steps follow one another: resolve,
// TCP, TLS, upgrade.
void Session::start() {
    error_code ec;
    sslContext_.set_verify_mode(ssl::verify_peer);
    ws_.next_layer().set_verify_mode(ssl::verify_peer);  // the SSL object copied the mode when it was made
    sslContext_.set_default_verify_paths(ec);
    if (!overrides_.extraCaPem.empty()) {
        // Adds to the system's roots rather than replacing them. The SSL object reads the
        // context's certificate store at the handshake, so roots added after it was made still
        // count.
        sslContext_.add_certificate_authority(asio::buffer(overrides_.extraCaPem), ec);
        if (ec) return failConnect("the extra CA could not be read: " + ec.message());
    }
    // Host-name (or address) checking and SNI, on the one SSL object of this stream.
    SSL* native = ws_.next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(native);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is matched against the certificate's IP entries and sends no SNI, which carries
    // host names only. A name is used for both the check and SNI.
    if (isIpAddress(url_.host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, url_.host.c_str()) != 1)
            return failConnect("bad host address");
    } else {
        if (X509_VERIFY_PARAM_set1_host(param, url_.host.c_str(), url_.host.size()) != 1 ||
            SSL_set_tlsext_host_name(native, url_.host.c_str()) != 1) {
            return failConnect("bad host name");
        }
    }
    if (!url_.secure) return failConnect("only wss:// links are supported");

    // One timer covers look-up, TCP, TLS and upgrade together. A timeout of zero or less is raised
    // to 1 ms.
    deadline_.expires_after(steadyDelay(std::max<std::int64_t>(timeoutMs_, 1)));
    deadline_.async_wait([self = shared_from_this()](const error_code& ec) {
        // An error means the timer was cancelled. `open_` is tested too because a cancel cannot
        // recall an expiry whose handler is already queued.
        if (ec || self->open_) return;
        self->failConnect("The request timed out.");
    });

    std::string host = url_.host;
    std::string port = std::to_string(url_.port);
    // Changes only where the socket connects. SNI, the certificate check and the Host header keep
    // the URL's own host.
    if (auto it = overrides_.connectTo.find(url_.host); it != overrides_.connectTo.end()) {
        host = it->second.first;
        port = std::to_string(it->second.second);
    }
    resolver_.async_resolve(
        host, port, [self = shared_from_this()](const error_code& ec, tcp::resolver::results_type results) {
            self->onResolved(ec, results);
        });
}

void Session::onResolved(const error_code& ec, const tcp::resolver::results_type& results) {
    // The timer or a `close` may have ended the attempt while this step was pending. The same test
    // opens each later step, and keeps a finished attempt from going on or reporting twice.
    if (finished_) return;
    if (ec) return failConnect("could not resolve " + url_.host + ": " + ec.message());
    asio::async_connect(beast::get_lowest_layer(ws_), results,
                        [self = shared_from_this()](const error_code& ec, const tcp::endpoint&) {
                            self->onTcpConnected(ec);
                        });
}

void Session::onTcpConnected(const error_code& ec) {
    if (finished_) return;
    if (ec) return failConnect("could not connect: " + ec.message());
    error_code ignored;
    // Without this option small frames could be held back to be merged with later ones. A failure
    // costs only latency, so it is ignored.
    beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true), ignored);
    ws_.next_layer().async_handshake(
        ssl::stream_base::client,
        [self = shared_from_this()](const error_code& ec) { self->onTlsHandshake(ec); });
}

void Session::onTlsHandshake(const error_code& ec) {
    if (finished_) return;
    if (ec) return failConnect("TLS handshake failed: " + ec.message());
    // Beast applies the handshake limit to the closing handshake as well, so a silent peer cannot
    // hold up a close for ever. With no idle limit and no automatic pings, a quiet link stays open
    // until a side closes it or the transport fails.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = steadyDelay(std::max<std::int64_t>(timeoutMs_, 1));
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    // Captures a plain `this`: the stream belongs to the session, and a shared reference stored in
    // it would keep the session alive for ever. Beast calls this from within a pending read, so
    // `read` must be running for pings and pongs to be seen.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        // A close frame ends the pending read, and `onRead` reports it.
        if (kind == websocket::frame_type::close) return;
        WebSocketEvent e;
        e.kind =
            kind == websocket::frame_type::ping ? WebSocketEvent::Kind::ping : WebSocketEvent::Kind::pong;
        e.data.assign(payload.data(), payload.size());
        emit(std::move(e));
    });
    // The port is named only when it is not the scheme's own: "example.com" for 443,
    // "example.com:8443" for 8443.
    const bool defaultPort = url_.port == (url_.secure ? 443 : 80);
    const std::string hostHeader = defaultPort ? url_.host : url_.host + ":" + std::to_string(url_.port);
    ws_.async_handshake(response_, hostHeader, url_.target,
                        [self = shared_from_this()](const error_code& ec) { self->onUpgrade(ec); });
}

void Session::onUpgrade(const error_code& ec) {
    if (finished_) return;
    if (ec) {
        std::string why = "WebSocket upgrade failed: " + ec.message();
        // Adds the status of a server that refused the upgrade: a 403 answer appends " (HTTP
        // 403)". 101 is the status of an accepted upgrade and would explain nothing.
        if (response_.result_int() != 0 && response_.result_int() != 101) {
            why += " (HTTP " + std::to_string(response_.result_int()) + ")";
        }
        return failConnect(why);
    }
    // Set before the timer is cancelled, so that an expiry already queued finds the link open and
    // leaves it alone.
    open_ = true;
    deadline_.cancel();
    WebSocketEvent e;
    e.kind = WebSocketEvent::Kind::connected;
    for (const auto& field : response_) {
        // A header that appears twice under the same name keeps its last value.
        e.headers[std::string(field.name_string())] = std::string(field.value());
    }
    emit(std::move(e));
    // Starts only after the connected event is handed on, so no message can come before it.
    read();
    pump();
}

// One read at a time: `onRead` starts the next. Each completes with a whole message, however many
// frames it came in.
void Session::read() {
    ws_.async_read(buffer_, [self = shared_from_this()](const error_code& ec, std::size_t bytes) {
        self->onRead(ec, bytes);
    });
}

void Session::onRead(const error_code& ec, std::size_t) {
    if (finished_) return;
    if (!ec) {
        WebSocketEvent e;
        e.kind = ws_.got_text() ? WebSocketEvent::Kind::text : WebSocketEvent::Kind::binary;
        e.data = beast::buffers_to_string(buffer_.data());
        // Beast appends to the buffer, so without this the next message would begin with the text
        // of this one.
        buffer_.consume(buffer_.size());
        emit(std::move(e));
        return read();
    }
    open_ = false;
    finished_ = true;
    WebSocketEvent e;
    // Tested first, because the peer's reply to our own close also ends the read with
    // `error::closed`. A link the caller closed is thus reported as cancelled, not disconnected.
    if (closing_) {
        e.kind = WebSocketEvent::Kind::cancelled;
    } else if (ec == websocket::error::closed) {
        e.kind = WebSocketEvent::Kind::disconnected;
        e.code = static_cast<std::uint16_t>(ws_.reason().code);
        e.reason = std::string(ws_.reason().reason.data(), ws_.reason().reason.size());
    } else {
        // Dropped without a close frame: the abnormal-closure code, as RFC 6455 names it.
        e.kind = WebSocketEvent::Kind::disconnected;
        e.code = static_cast<std::uint16_t>(websocket::close_code::abnormal);
        e.reason = ec.message();
    }
    emit(std::move(e));
    shutdownSocket();
}

void Session::enqueue(Out out) {
    if (!open_ || closing_ || finished_) return;  // nothing is kept for a link that is not open
    queue_.push_back(std::move(out));
    pump();
}

// Sends one frame at a time, in queue order; each completion starts the next. Called while a write
// is running it does nothing, since that write's handler calls it again.
void Session::pump() {
    if (writing_ || queue_.empty() || !open_) return;
    writing_ = true;
    auto done = [self = shared_from_this()](const error_code& ec, std::size_t = 0) {
        self->writing_ = false;
        // Taken out of the queue only now that the write is over: `asio::buffer` copies nothing,
        // so the payload had to stay in place until then.
        Out out = std::move(self->queue_.front());
        self->queue_.pop_front();
        if (ec) {
            self->queue_.clear();  // the read side reports the broken link
            return;
        }
        // The completion is posted before the next write starts, so completions reach the loop in
        // the order of the frames.
        self->complete(std::move(out.completion));
        self->pump();
    };
    Out& out = queue_.front();
    switch (out.kind) {
        case Out::text:
            ws_.text(true);
            ws_.async_write(asio::buffer(out.payload), done);
            break;
        case Out::ping:
            ws_.async_ping(websocket::ping_data(out.payload.data(), out.payload.size()),
                           [done](const error_code& ec) mutable { done(ec); });
            break;
        case Out::close:
            ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(out.code)),
                            [self = shared_from_this()](const error_code& ec) {
                                self->writing_ = false;
                                self->queue_.clear();
                                // After a successful close handshake the pending read ends and
                                // `onRead` sends the cancelled event. Only a failed one is
                                // reported here, and only if the read has not done so first.
                                if (ec && !self->finished_) {
                                    // The close handshake failed: the link is gone all the same.
                                    self->finished_ = true;
                                    WebSocketEvent e;
                                    e.kind = WebSocketEvent::Kind::cancelled;
                                    self->emit(std::move(e));
                                    self->shutdownSocket();
                                }
                            });
            break;
    }
}

// The first call counts; later ones, and any after the link has ended, do nothing.
void Session::close(std::uint16_t code) {
    if (finished_ || closing_) return;
    if (!open_) {
        // Still connecting: give up the attempt; the caller asked for it, so it is no error.
        closing_ = true;
        finished_ = true;
        WebSocketEvent e;
        e.kind = WebSocketEvent::Kind::cancelled;
        emit(std::move(e));
        shutdownSocket();
        return;
    }
    // From now on `enqueue` refuses new frames, which is why the close goes into the queue
    // directly.
    closing_ = true;
    // Frames already queued go out first; the close is the last write.
    queue_.push_back(Out{Out::close, {}, nullptr, code});
    pump();
}

class BeastFactory final : public WebSocketFactory {
  public:
    // Answers null for a URL that does not parse. The overrides are copied here, so a later change
    // affects only clients created after it.
    std::shared_ptr<WebSocketClient> create(const std::string& url, std::int64_t timeoutMs) override {
        auto parts = parseWebSocketUrl(url);
        if (!parts) return nullptr;
        WebSocketTestOverrides overrides;
        {
            std::lock_guard lock(globalsMutex());
            overrides = overridesSlot();
        }
        return std::make_shared<BeastClient>(url, std::move(*parts), timeoutMs, std::move(overrides));
    }
};

}  // namespace

std::shared_ptr<WebSocketFactory> webSocketFactory() {
    std::lock_guard lock(globalsMutex());
    // Made on demand, so setting a null factory brings the Beast one back at the next call.
    if (!factorySlot()) factorySlot() = std::make_shared<BeastFactory>();
    return factorySlot();
}

void setWebSocketFactory(std::shared_ptr<WebSocketFactory> factory) {
    std::lock_guard lock(globalsMutex());
    factorySlot() = std::move(factory);
}

void setWebSocketTestOverrides(WebSocketTestOverrides overrides) {
    std::lock_guard lock(globalsMutex());
    overridesSlot() = std::move(overrides);
}

void shutdownWebSocketWorker() {
    std::shared_ptr<Worker> w;
    {
        std::lock_guard lock(globalsMutex());
        // Emptied under the lock but stopped outside it, so that waiting for the thread does not
        // block others that need the globals. Clients of the old worker keep only weak references;
        // once it is gone their calls do nothing.
        w = std::move(workerSlot());
        workerSlot().reset();
    }
    if (w) w->stop();
}

}  // namespace palvero::platform
