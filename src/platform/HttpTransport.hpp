// The HTTPS transport under the REST client: one request in, exactly one completion out, on the
// event loop. The real transport runs libcurl's multi interface on a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palvero/BuildConfig.hpp"

namespace palvero::platform {

class EventLoop;

/// One header field, name and value. An empty value is sent as a field with an empty value.
using HttpHeader = std::pair<std::string, std::string>;

/// One part of a multipart/form-data body.
struct MultipartPart {
    std::string name;
    std::string data;
    /// Set for a file part: the file name the form reports.
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
};

/// A body produced while the request is sent, for bodies too large to hold in memory (the upload of
/// a large file). The transport reads it on its own worker thread only.
class HttpBodySource {
  public:
    virtual ~HttpBodySource() = default;
    /// The number of bytes the body has in all (sent as "Content-Length").
    virtual std::uint64_t size() const = 0;
    /// Copies the next bytes into `buffer`: their count, 0 only after the last byte, or none when the
    /// body cannot be read on (the request then fails).
    virtual std::optional<std::size_t> read(char* buffer, std::size_t capacity) = 0;
    /// Starts again from the first byte (a resend on a new connection); false when it cannot.
    virtual bool rewind() = 0;
};

struct HttpRequest {
    /// The verb, e.g. "GET".
    std::string method = "GET";
    std::string url;
    /// Fields in the order they are sent. Nothing else is added except what HTTP itself needs
    /// ("Host", "Content-Length", a multipart boundary).
    std::vector<HttpHeader> headers;
    /// The body, sent as is (absent: none).
    std::optional<std::string> body;
    /// When not empty the body is a multipart/form-data of these parts, and `body` is ignored.
    std::vector<MultipartPart> multipart;
    /// When set the body is read from here while it is sent; `body` and `multipart` are ignored.
    std::shared_ptr<HttpBodySource> bodySource;
    /// The whole request must finish within this time.
    std::int64_t timeoutMs = 60'000;

    /// The value of the first field named `name` (compared ignoring case), if any.
    std::optional<std::string> header(std::string_view name) const;
    /// Replaces every field named `name` (ignoring case) by one with `value`, at the first one's place.
    void setHeader(std::string_view name, std::string value);
    /// Removes every field named `name` (ignoring case).
    void removeHeader(std::string_view name);
};

/// Why a request got no HTTP answer.
enum class HttpError {
    none,
    timedOut,
    cannotFindHost,
    cannotConnect,
    secureConnectionFailed,
    connectionLost,
    badURL,
    invalidRequest,
    cancelled,
    /// The answer was larger than the transport takes (`CurlTransportOptions::maxReplyBytes`).
    replyTooLarge,
    other,
};

struct HttpResponse {
    /// The HTTP status (0 when there was no answer).
    long status = 0;
    /// The answer's header fields in the order received.
    std::vector<HttpHeader> headers;
    std::string body;
    HttpError error = HttpError::none;
    /// A readable description of `error` ("" when there is none).
    std::string errorDescription;

    bool hasError() const noexcept { return error != HttpError::none; }
    std::optional<std::string> header(std::string_view name) const;
};

class HttpTransport {
  public:
    using Completion = std::function<void(HttpResponse)>;

    virtual ~HttpTransport() = default;
    /// Starts `request` and returns at once. `completion` runs exactly once, on the event loop, with
    /// the answer or the transport error.
    virtual void send(HttpRequest request, Completion completion) = 0;
    /// Stops the transport: requests still running complete with `HttpError::cancelled`, later ones
    /// too. Safe to call more than once.
    virtual void shutdown() {}
};

/// Settings of the libcurl transport. Production uses the defaults; only tests set the rest.
struct CurlTransportOptions {
    /// Sends requests for `host`:`port` to `toHost`:`toPort` instead (an empty `host` matches every
    /// host), keeping the name for TLS and the "Host" field.
    struct ConnectTo {
        std::string host;
        int port = 443;
        std::string toHost;
        int toPort = 443;
    };
    std::vector<ConnectTo> connectTo;
    /// A CA certificate (PEM) trusted besides the system's.
    std::string extraCaPem;
    /// Where completions run; none: the library's event loop at the time of each completion.
    std::shared_ptr<EventLoop> loop;
    /// The most bytes an answer may hold, header fields and body together; a larger one is not read
    /// on and completes with `HttpError::replyTooLarge`. Set at build time (PALVERO_MAX_REPLY_BYTES).
    std::uint64_t maxReplyBytes = build::kMaxReplyBytes;
};

/// The real transport: libcurl multi on one worker thread, TLS peer and host verification always
/// on, HTTPS only, no redirects followed, answers bounded in size. A request that may change state
/// (any verb but GET, HEAD and OPTIONS) goes out once: when a kept-alive connection closes before
/// answering it, the request completes with `HttpError::connectionLost` instead of being sent again.
class CurlHttpTransport final : public HttpTransport {
  public:
    explicit CurlHttpTransport(CurlTransportOptions options = {});
    ~CurlHttpTransport() override;
    CurlHttpTransport(const CurlHttpTransport&) = delete;
    CurlHttpTransport& operator=(const CurlHttpTransport&) = delete;

    void send(HttpRequest request, Completion completion) override;
    void shutdown() override;

    class Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

/// The transport the library uses (a CurlHttpTransport made on first use unless one was installed).
std::shared_ptr<HttpTransport> httpTransport();
/// Installs the transport to use (tests); null goes back to a default one made on next use.
void setHttpTransport(std::shared_ptr<HttpTransport> transport);
/// Shuts the current transport down and drops it (shutdown, before the event loop stops).
void shutdownHttpTransport();

/// The parts of an absolute URL, as parsed by libcurl.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::optional<int> port;
    /// The path as written (percent-encoding kept), "/" when the URL has none.
    std::string path;
    /// The query text without "?" (none when the URL has no "?").
    std::optional<std::string> query;
};
/// Parses an absolute URL; none when it is not one (no scheme, no host, a bad character).
std::optional<UrlParts> parseUrl(std::string_view url);

/// Percent-encodes every byte of `text` except ASCII letters, digits, "-._~" and the characters in
/// `keep`.
std::string percentEncode(std::string_view text, std::string_view keep = {});
/// Turns every "%XX" of `text` back into its byte; anything else (a lone "%" too) stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace palvero::platform
