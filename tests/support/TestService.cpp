// The test service: Boost.Beast over Asio SSL on one thread of its own, one session per connection.
#include "support/TestService.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/TestCertificates.hpp"

namespace palvero::test {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// Plays a scripted HTTPS server so that client code can be tested against known replies and
// faults. Each accepted socket becomes a Session that goes through handshake, read, answerFor()
// and answer(), then reads again while the connection is kept alive. answerFor() records the
// request, then picks the first matching queued reply, else the newest matching route, else a 404.
// The test's threads and the network thread meet in Impl's vectors, which its mutex guards. The
// first accept must be pending before the thread runs, and the thread must be joined before Impl
// is destroyed.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Large enough for any upload the tests send.
constexpr std::uint64_t kBodyLimit = 256ull * 1024 * 1024;

}  // namespace

// A field that is present but empty gives an engaged, empty string, so callers can tell it from a
// missing field.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return sameIgnoringCase(h.first, name); }));
}

ScriptedResponse ScriptedResponse::json(int status, const Json& body) {
    ScriptedResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body.dump();
    return r;
}

ScriptedResponse ScriptedResponse::errorEnvelope(int status, std::string code, std::string message) {
    // nlohmann turns a braced list into an object when each element is a pair that starts with a
    // string, so both levels here become objects, not arrays.
    return json(status, Json{{"error", {{"code", std::move(code)}, {"message", std::move(message)}}}});
}

ScriptedResponse ScriptedResponse::text(int status, std::string body) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// The other fields keep their defaults: status 200, no headers, an empty body and no delay. With
// truncatedBody that announces 16 bytes and sends none.
ScriptedResponse ScriptedResponse::withFault(Fault fault) {
    ScriptedResponse r;
    r.fault = fault;
    return r;
}

// ---------------------------------------------------------------------------------------------

struct TestService::Impl {
    struct Route {
        std::string method, host, path;
        Handler handler;
        // An empty field matches anything. The host is compared without regard to case, method and
        // path exactly; the path holds no query, so a route for "/a" also matches a request for
        // "/a?x=1".
        bool matches(const RecordedRequest& r) const {
            return (method.empty() || method == r.method) &&
                   (host.empty() || sameIgnoringCase(host, r.host)) && (path.empty() || path == r.path);
        }
    };
    // Only the matching fields of the route are used here; its handler stays empty because the
    // reply is stored beside it.
    struct Queued {
        Route route;
        ScriptedResponse response;
    };

    // Held for the life of the service because caCertPem() hands out a reference into it.
    std::shared_ptr<const CertificateSet> certificates;
    // The context outlives the io_context, whose destruction takes the last sessions with it.
    ssl::context tls{ssl::context::tls_server};
    // Declared before the acceptor, so the acceptor is destroyed first, while its io_context still
    // exists.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    int port = 0;
    std::thread thread;

    // Guards routes, queued, recorded and stopped. It is mutable so that the const readers and
    // waiters can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Route> routes;
    std::vector<Queued> queued;
    std::vector<RecordedRequest> recorded;
    bool stopped = false;

    ScriptedResponse answerFor(const RecordedRequest& request) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Recorded before an answer is chosen, so unmatched and faulted requests count too,
            // and waitForRequests() can return before the client has its answer.
            recorded.push_back(request);
            arrived.notify_all();
            // Searches in the order of queueing and skips entries that do not match. With "/a" and
            // "/b" queued, a request for "/b" takes the second and leaves the first waiting.
            for (auto it = queued.begin(); it != queued.end(); ++it) {
                if (it->route.matches(request)) {
                    ScriptedResponse response = std::move(it->response);
                    queued.erase(it);
                    return response;
                }
            }
            // Walks backwards so that a test can override an earlier, broader route by adding
            // another one.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (it->matches(request)) {
                    // Copied so that it can run after the lock is released, even if reset() clears
                    // the routes meanwhile.
                    handler = it->handler;
                    break;
                }
            }
        }
        // Runs without the mutex, so a handler may call route(), enqueue() or requests() on the
        // service. It runs on the network thread, so a slow handler holds up the other
        // connections.
        if (handler) return handler(request);
        return ScriptedResponse::text(404,
                                      "no route for " + request.method + " " + request.host + request.path);
    }

    void accept();
};

namespace {

// Kept alive by the shared pointer in its pending callback; when a step ends without starting
// another, the session is destroyed. One operation is pending at a time, and all callbacks run on
// the single network thread, so its fields need no lock.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, ssl::context& tls, TestService::Impl* service)
        : stream_(std::move(socket), tls), timer_(stream_.get_executor()), service_(service) {}

    void start() {
        stream_.async_handshake(ssl::stream_base::server,
                                [self = shared_from_this()](boost::system::error_code ec) {
                                    if (!ec) self->readRequest();
                                });
    }

  private:
    void readRequest() {
        // A Beast parser handles a single message, so each request gets a new one. The buffer is
        // kept, since it may already hold the first bytes of the next request.
        parser_.emplace();
        // A request above this limit, or with more than 64 KiB of header, fails the read, and the
        // connection closes without an answer.
        parser_->body_limit(kBodyLimit);
        parser_->header_limit(64 * 1024);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                             if (ec) {
                                 self->close();
                                 return;
                             }
                             self->handleRequest();
                         });
    }

    void handleRequest() {
        http::request<http::string_body> request = parser_->release();
        RecordedRequest recorded;
        recorded.method = std::string(request.method_string());
        const std::string target(request.target());
        // "/a?x=1" gives path "/a" and query "x=1"; "/a?" gives an empty query; "/a" leaves the
        // query unset, and substr with npos takes the whole target.
        const auto mark = target.find('?');
        recorded.path = target.substr(0, mark);
        if (mark != std::string::npos) recorded.query = target.substr(mark + 1);
        for (const auto& field : request) {
            recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        std::string host = recorded.header("Host").value_or("");
        // Cuts the port: "localhost:8443" becomes "localhost". A host with "]" is a bracketed IPv6
        // address whose colons are not all port separators, so it stays whole.
        if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
            host.resize(colon);
        }
        recorded.host = host;
        recorded.body = std::move(request.body());
        keepAlive_ = request.keep_alive();
        version_ = request.version();

        response_ = service_->answerFor(recorded);
        // The wait is asynchronous, so other sessions are served meanwhile; the reply stays in
        // response_ until the timer fires.
        if (response_.delay.count() > 0) {
            timer_.expires_after(response_.delay);
            timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
                if (!ec) self->answer();
            });
        } else {
            answer();
        }
    }

    void answer() {
        switch (response_.fault) {
            case ScriptedResponse::Fault::dropConnection:
                close();
                return;
            case ScriptedResponse::Fault::truncatedBody: {
                std::string raw = "HTTP/1.1 " + std::to_string(response_.status) + " OK\r\n";
                for (const auto& [name, value] : response_.headers) raw += name + ": " + value + "\r\n";
                // Announces 16 bytes more than the body has, so even an empty body comes up short.
                // A 10-byte body is announced as 26, and 5 bytes are sent.
                raw += "Content-Length: " + std::to_string(response_.body.size() + 16) + "\r\n\r\n";
                raw += response_.body.substr(0, response_.body.size() / 2);
                // The write reads from this memory after the function has returned, so the text
                // must live in the session.
                raw_ = std::move(raw);
                asio::async_write(
                    stream_, asio::buffer(raw_),
                    [self = shared_from_this()](boost::system::error_code, std::size_t) { self->close(); });
                return;
            }
            case ScriptedResponse::Fault::none:
                break;
        }
        auto message = std::make_shared<http::response<http::string_body>>();
        message->version(version_);
        message->result(static_cast<unsigned>(response_.status));
        // insert() adds a field even when the name is already there, so repeated names such as
        // several "Set-Cookie" fields are all sent.
        for (const auto& [name, value] : response_.headers) message->insert(name, value);
        message->body() = response_.body;
        message->keep_alive(keepAlive_);
        // Sets Content-Length from the body, so it has to come after the body is assigned.
        message->prepare_payload();
        http::async_write(stream_, *message,
                          [self = shared_from_this(), message](boost::system::error_code ec, std::size_t) {
                              if (ec || !self->keepAlive_) {
                                  self->close();
                                  return;
                              }
                              self->readRequest();
                          });
    }

    // Ends the TCP connection without a TLS close_notify. Errors are ignored because the peer may
    // already be gone.
    void close() {
        boost::system::error_code ignored;
        stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.lowest_layer().close(ignored);
    }

    ssl::stream<tcp::socket> stream_;
    asio::steady_timer timer_;
    TestService::Impl* service_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    ScriptedResponse response_;
    std::string raw_;
    bool keepAlive_ = true;
    unsigned version_ = 11;
};

}  // namespace

void TestService::Impl::accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        // An error ends the accept loop; otherwise each accepted connection arms the next accept.
        if (ec) return;
        std::make_shared<Session>(std::move(socket), tls, this)->start();
        accept();
    });
}

// ---------------------------------------------------------------------------------------------

TestService::TestService(std::shared_ptr<const CertificateSet> certificates)
    : impl_(std::make_shared<Impl>()) {
    if (!certificates) {
        // The shared set lives for the whole program; an alias without ownership is enough.
        certificates = std::shared_ptr<const CertificateSet>(std::shared_ptr<const CertificateSet>(),
                                                             &testCertificates());
    }
    impl_->certificates = certificates;
    // Leaves TLS 1.2 and newer.
    impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                           ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    impl_->tls.use_certificate_chain(asio::buffer(certificates->serverCertPem()));
    impl_->tls.use_private_key(asio::buffer(certificates->serverKeyPem()), ssl::context::pem);

    // Port 0 lets the system choose a free port, which can be read back only after bind().
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // Queued before the thread starts, because io.run() returns at once when there is no work.
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TestService::~TestService() {
    stop();
}

// May be called again; later calls find the flag set and return. Must not be called from a
// handler, since the network thread cannot join itself.
void TestService::stop() {
    {
        // Released before the join: the network thread takes the same mutex in answerFor(), and
        // holding it here could leave both waiting.
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
        impl_->stopped = true;
    }
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
    // The sessions still waiting on their sockets go when the io_context is destroyed with the Impl.
}

int TestService::port() const {
    return impl_->port;
}

void TestService::route(std::string method, std::string host, std::string path, ScriptedResponse response) {
    // The stored response is copied for each request, so the route can answer any number of times.
    route(std::move(method), std::move(host), std::move(path),
          Handler([response = std::move(response)](const RecordedRequest&) { return response; }));
}

void TestService::route(std::string method, std::string host, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back({std::move(method), std::move(host), std::move(path), std::move(handler)});
}

void TestService::enqueue(std::string method, std::string host, std::string path, ScriptedResponse response) {
    std::lock_guard lock(impl_->mutex);
    impl_->queued.push_back({{std::move(method), std::move(host), std::move(path), {}}, std::move(response)});
}

void TestService::reset() {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.clear();
    impl_->queued.clear();
    impl_->recorded.clear();
}

std::vector<RecordedRequest> TestService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::size_t TestService::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

// Counts requests since the last reset(). Returns true at once when enough are already recorded,
// and false when the time runs out first.
bool TestService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

const std::string& TestService::caCertPem() const {
    return impl_->certificates->caCertPem();
}

platform::CurlTransportOptions TestService::transportOptions() const {
    platform::CurlTransportOptions options;
    // The port belongs to this instance, so the options are of use only while this service runs.
    options.connectTo.push_back({"", 443, "127.0.0.1", impl_->port});
    options.extraCaPem = caCertPem();
    return options;
}

}  // namespace palvero::test
