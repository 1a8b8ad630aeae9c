// The test WSS server: Beast over OpenSSL on its own thread and port. The only test unit with Beast.
#include "support/TestWssServer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"
#include "support/TestCertificates.hpp"

namespace palvero::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
// Runs a WebSocket server over TLS whose replies and treatment of connections a test can switch
// while it runs. An accepted socket is reset, held silent or turned into a Connection, which does
// the TLS handshake, reads the upgrade request and then loops reading messages. Pushes from the
// test's thread are posted to the network thread, queued per connection and written one at a time
// by pump(). Events are noted in the Record under the mutex, which wakes waitFor(). The connection
// list belongs to the network thread alone; the record and the modes are shared.
class Connection;
}

struct TestWssServer::Impl {
    asio::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread thread;

    // Network-thread state.
    std::vector<std::weak_ptr<Connection>> connections;
    // Holding the sockets keeps these connections open. Declared after io, so they are destroyed
    // before it.
    std::vector<std::shared_ptr<tcp::socket>> blackHoled;

    // Shared with the test's thread.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Record record;
    AuthMode authMode = AuthMode::ok;
    AcceptMode acceptMode = AcceptMode::normal;

    // Runs `f` on the record under the lock and wakes the waiters. `f` must not lock the mutex
    // again, as it is not recursive.
    template <typename F>
    void update(F&& f) {
        std::lock_guard lock(mutex);
        f(record);
        changed.notify_all();
    }
    void accept();
};

namespace {

// Lives as long as one of its callbacks is pending; the server's list holds only weak pointers.
// Its fields are touched on the network thread only.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(TestWssServer::Impl& server, tcp::socket socket)
        : server_(server), ws_(std::move(socket), server.tls) {}

    void start() {
        ws_.next_layer().async_handshake(ssl::stream_base::server,
                                         [self = shared_from_this()](const error_code& ec) {
                                             if (!ec) self->readRequest();
                                         });
    }

    void send(std::string text) {
        out_.push_back(Out{false, std::move(text), 0});
        pump();
    }
    void close(std::uint16_t code, std::string reason) {
        out_.push_back(Out{true, std::move(reason), code});
        pump();
    }
    // Closing the socket makes the pending read fail, and onRead() then lowers the open count.
    void drop() {
        error_code ignored;
        beast::get_lowest_layer(ws_).close(ignored);
    }

  private:
    struct Out {
        bool close;
        std::string payload;  // text, or the close reason
        std::uint16_t code;
    };

    void readRequest() {
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = shared_from_this()](const error_code& ec, std::size_t) {
                             if (!ec) self->onRequest();
                         });
    }

    void onRequest() {
        const std::string target(request_.target());
        // Noted before the check, so targets that get a 404 are listed too.
        server_.update([&](TestWssServer::Record& r) { r.targets.push_back(target); });
        // The whole target is compared, so "/?x=1" is answered with 404 as well.
        if (target != "/" || !websocket::is_upgrade(request_)) {
            auto response = std::make_shared<http::response<http::string_body>>(http::status::not_found, 11);
            response->set(http::field::content_type, "text/plain");
            response->body() = "not found";
            response->prepare_payload();
            http::async_write(
                ws_.next_layer(), *response,
                [self = shared_from_this(), response](const error_code&, std::size_t) { self->drop(); });
            return;
        }
        // Beast calls this while a read is in progress, and that read's callback keeps the
        // connection alive, so plain `this` is enough. The payload view is valid only during the
        // call, hence the copy.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind != websocket::frame_type::ping) return;
            std::string p(payload.data(), payload.size());
            server_.update([&](TestWssServer::Record& r) { r.pings.push_back(p); });
        });
        // Takes the request that was already read, since its bytes are no longer on the stream.
        ws_.async_accept(request_, [self = shared_from_this()](const error_code& ec) {
            if (ec) return;
            self->open_ = true;
            // Listed only after the upgrade, so pushes never reach a connection that is still in
            // its handshake.
            self->server_.connections.push_back(self);
            self->server_.update([](TestWssServer::Record& r) {
                ++r.upgraded;
                ++r.open;
            });
            self->read();
        });
    }

    void read() {
        ws_.async_read(buffer_,
                       [self = shared_from_this()](const error_code& ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(const error_code& ec) {
        if (ec) {
            // The count goes down once, and only for a connection that was counted as open. Not
            // reading again lets the connection go.
            if (open_) {
                open_ = false;
                server_.update([](TestWssServer::Record& r) { --r.open; });
            }
            return;
        }
        std::string text = beast::buffers_to_string(buffer_.data());
        // async_read appends to the buffer, so without this the next message would begin with the
        // old text.
        buffer_.consume(buffer_.size());
        // Binary messages are read and dropped, neither recorded nor answered.
        if (ws_.got_text()) {
            server_.update([&](TestWssServer::Record& r) { r.frames.push_back(text); });
            answer(text);
        }
        read();
    }

    void answer(const std::string& text) {
        // Parses without exceptions: bad JSON gives a discarded value, which is not an object, so
        // the frame stays recorded but gets no answer.
        const Json frame = Json::parse(text, nullptr, false);
        if (!frame.is_object() || frame.value("type", Json()) != "auth") return;
        TestWssServer::AuthMode mode;
        {
            std::lock_guard lock(server_.mutex);
            mode = server_.authMode;
        }
        if (mode == TestWssServer::AuthMode::silent) return;
        // Echoes the sender's ids, or "" where one is missing. The body is parsed first so that it
        // nests as an object, not as a quoted string.
        Json reply = {{"appId", frame.value("appId", Json(""))},
                      {"deviceId", frame.value("deviceId", Json(""))},
                      {"type", "auth"},
                      {"body", Json::parse(TestWssServer::authAnswerBody(mode))}};
        send(reply.dump());
    }

    void pump() {
        // Beast allows one write at a time. With three texts queued, the first send() starts a
        // write, the next two return here, and each completed write pumps the next.
        if (writing_ || out_.empty() || !open_) return;
        writing_ = true;
        // The reference stays valid during the write: push_back on a deque does not move its
        // elements, and the front is popped only on completion.
        Out& out = out_.front();
        if (out.close) {
            websocket::close_reason reason(static_cast<websocket::close_code>(out.code));
            reason.reason = out.payload;
            ws_.async_close(reason, [self = shared_from_this()](const error_code&) {
                // writing_ stayed true during the close, so texts queued after it were never
                // started; they are discarded here.
                self->writing_ = false;
                self->out_.clear();
            });
            return;
        }
        ws_.text(true);
        ws_.async_write(asio::buffer(out.payload),
                        [self = shared_from_this()](const error_code& ec, std::size_t) {
                            self->writing_ = false;
                            self->out_.pop_front();
                            if (ec) {
                                self->out_.clear();
                                return;
                            }
                            self->pump();
                        });
    }

    TestWssServer::Impl& server_;
    websocket::stream<ssl::stream<tcp::socket>> ws_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    std::deque<Out> out_;
    bool writing_ = false;
    bool open_ = false;
};

}  // namespace

void TestWssServer::Impl::accept() {
    acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
        if (ec) return;  // the acceptor was closed
        AcceptMode mode;
        {
            // The mode is read for each new connection, so a change affects later ones only.
            // Refused and black-holed connections count as accepted too.
            std::lock_guard lock(mutex);
            mode = acceptMode;
            ++record.accepted;
            changed.notify_all();
        }
        switch (mode) {
            case AcceptMode::refuse: {
                error_code ignored;
                socket.set_option(asio::socket_base::linger(true, 0), ignored);  // a reset, not a clean end
                socket.close(ignored);
                break;
            }
            case AcceptMode::blackHole:
                // Nothing reads from or writes to this socket, so the client connects but its TLS
                // handshake gets no reply.
                blackHoled.push_back(std::make_shared<tcp::socket>(std::move(socket)));
                break;
            case AcceptMode::normal: {
                // Pushed frames go out at once, as a chat service sends them, not held back by Nagle
                // until the client's delayed ACK.
                error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<Connection>(*this, std::move(socket))->start();
                break;
            }
        }
        accept();
    });
}

TestWssServer::TestWssServer(const CertificateSet* certificates) : impl_(std::make_shared<Impl>()) {
    // The set is only read here, while the TLS context loads the certificate and key, so it need
    // not outlive the constructor.
    const CertificateSet& certs = certificates ? *certificates : testCertificates();
    impl_->tls.use_certificate_chain(asio::buffer(certs.serverCertPem()));
    impl_->tls.use_private_key(asio::buffer(certs.serverKeyPem()), ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Gives the io_context work before the thread starts; otherwise run() would return at once.
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TestWssServer::~TestWssServer() {
    // Stops without close frames, dropping pending callbacks. The join comes before Impl is
    // released, because the thread uses it through a raw pointer.
    impl_->io.stop();
    impl_->thread.join();
}

std::uint16_t TestWssServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

void TestWssServer::setAuthMode(AuthMode mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->authMode = mode;
}

void TestWssServer::setAcceptMode(AcceptMode mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->acceptMode = mode;
}

namespace {

// Runs `f` on each open connection on the network thread and waits until it has been handed out.
template <typename F>
void forEachOpen(TestWssServer::Impl& impl, F f) {
    // Can be captured by reference because this function waits for it. Calling from the network
    // thread would wait forever, as the posted work could not run.
    std::promise<void> done;
    asio::post(impl.io, [&impl, &done, f] {
        auto& list = impl.connections;
        for (auto it = list.begin(); it != list.end();) {
            if (auto c = it->lock()) {
                f(*c);
                ++it;
            } else {
                // Connections that have ended are cleared from the list here, on the next push,
                // close or drop.
                it = list.erase(it);
            }
        }
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace

void TestWssServer::pushText(const std::string& text) {
    forEachOpen(*impl_, [text](Connection& c) { c.send(text); });
}

void TestWssServer::pushTexts(const std::vector<std::string>& texts) {
    // One posted task queues the whole batch, so texts from another push cannot come between them.
    forEachOpen(*impl_, [texts](Connection& c) {
        for (const std::string& text : texts) c.send(text);
    });
}

void TestWssServer::closeAll(std::uint16_t code, const std::string& reason) {
    // A control frame carries at most 125 bytes and the code takes two, which leaves 123 for the
    // reason. The close waits behind texts already queued.
    forEachOpen(*impl_, [code, reason](Connection& c) { c.close(code, reason.substr(0, 123)); });
}

void TestWssServer::dropAll() {
    forEachOpen(*impl_, [](Connection& c) { c.drop(); });
}

TestWssServer::Record TestWssServer::record() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->record;
}

// `pred` is checked at once and after each change, with the mutex held, so it must not call
// record() or the mode setters. The record is cumulative, so earlier events count.
bool TestWssServer::waitFor(const std::function<bool(const Record&)>& pred,
                            std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return pred(impl_->record); });
}

// Any mode other than ok gives the error body, though answer() returns before using it when the
// mode is silent.
std::string TestWssServer::authAnswerBody(AuthMode mode) {
    if (mode == AuthMode::ok) return R"({"status":"OK","code":"200"})";
    return R"({"status":"ERROR","code":"401","message":"The auth token is not valid."})";
}

}  // namespace palvero::test
