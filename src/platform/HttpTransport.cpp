// The libcurl transport: one multi handle driven by one worker thread; every finished transfer is
// handed to the event loop as exactly one completion.
#include "platform/HttpTransport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/EventLoop.hpp"
#include "platform/RuntimeShutdown.hpp"

namespace palvero::platform {
namespace {

// Sends https requests through libcurl and turns each outcome, good or bad, into an HttpResponse.
// send() queues a transfer under a mutex and wakes the worker, which checks it, builds an easy
// handle and drives the open transfers together. The libcurl callbacks gather header fields and
// body in the transfer until finish() maps the result code to an error. Only the queue and the
// stop flag cross threads; the map of running transfers belongs to the worker. After shutdown()
// new requests come back as cancelled. URL parsing and percent coding stand apart, though the
// request check relies on parseUrl().
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Works on ASCII alone, so the process locale cannot change how header names compare.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The size test has to come first: std::equal reads as many characters from b as a holds and
    // would run past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Returns a copy of the first match in list order; nullopt means the field is absent, which
// differs from a field present with an empty value.
std::optional<std::string> findHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

// A field name is an HTTP token; a value holds no line break or NUL, so nothing that comes from
// stored state or the caller can start a field or a request of its own.
bool isValidHeaderName(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // The same token rule serves for the method in refusal(), so a method with a space or a
        // slash is turned down too.
        return isAsciiAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}
bool isValidHeaderValue(std::string_view value) {
    // The length 3 is given because the literal contains a NUL, at which a plain string_view of it
    // would end.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void ensureCurlGlobal() {
    static std::once_flag once;
    // The transport's constructor and parseUrl() can both be the first user of libcurl, on
    // different threads; call_once makes the later one wait until the global setup has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds libcurl's codes into the few errors callers tell apart. Size and resend stops do not show
// in the code alone, so finish() must test for those before it asks here.
HttpError errorFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpError::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return HttpError::cannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return HttpError::secureConnectionFailed;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpError::connectionLost;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpError::badURL;
        default:
            return HttpError::other;
    }
}

// libcurl refuses an answer whose header block is past its own limit (300 KiB in all, 100 KiB for one
// field). Before 8.6 it says so only in its error text, with the code of a failed receive.
bool headerBlockTooLarge(CURLcode code, std::string_view detail) {
#if LIBCURL_VERSION_NUM >= 0x080600
    if (code == CURLE_TOO_LARGE) return true;
#endif
    // Without this test on the code, an ordinary failure whose text happens to begin the same way
    // would count as an oversized header block.
    if (code != CURLE_RECV_ERROR && code != CURLE_OUT_OF_MEMORY) return false;
    return detail.starts_with("Too large response headers") ||
           (detail.starts_with("Rejected ") && detail.find(" bytes header") != std::string_view::npos);
}

// Readable texts in the style a host app shows to its user; the libcurl detail follows in brackets.
std::string describe(HttpError error, std::string_view detail) {
    std::string text;
    switch (error) {
        case HttpError::none:
            // No error gives an empty text, even when a detail was passed.
            return {};
        case HttpError::timedOut:
            text = "The request timed out.";
            break;
        case HttpError::cannotFindHost:
            text = "A server with the specified hostname could not be found.";
            break;
        case HttpError::cannotConnect:
            text = "Could not connect to the server.";
            break;
        case HttpError::secureConnectionFailed:
            text = "A TLS error occurred and a secure connection to the server cannot be made.";
            break;
        case HttpError::connectionLost:
            text = "The network connection was lost.";
            break;
        case HttpError::badURL:
            text = "unsupported URL";
            break;
        case HttpError::invalidRequest:
            text = "The request is not valid.";
            break;
        case HttpError::cancelled:
            text = "cancelled";
            break;
        case HttpError::replyTooLarge:
            text = "The server's answer is larger than the library accepts.";
            break;
        case HttpError::other:
            text = "An unknown network error occurred.";
            break;
    }
    // A timeout with the detail "after 5 s" reads "The request timed out. (after 5 s)".
    if (!detail.empty()) text.append(" (").append(detail).append(")");
    return text;
}

// Verbs that change nothing on the service, which libcurl may send again on a fresh connection when
// a kept-alive one turns out closed. Every other verb may change state and is sent once.
bool mayBeResent(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// Builds an answer that carries only an error and its text; status, headers and body keep their
// defaults, so nothing of a half-received reply reaches the caller.
HttpResponse failure(HttpError error, std::string_view detail = {}) {
    HttpResponse response;
    response.error = error;
    response.errorDescription = describe(error, detail);
    return response;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    return findHeader(headers, name);
}

// Leaves exactly one field of this name. With A: 1, B: 2, a: 3 in the list, setting "a" to 9 gives
// a: 9, B: 2: the first match keeps its place but takes the new spelling and value, and later
// matches go.
void HttpRequest::setHeader(std::string_view name, std::string value) {
    auto first = std::find_if(headers.begin(), headers.end(),
                              [&](const HttpHeader& h) { return equalsIgnoringCase(h.first, name); });
    if (first == headers.end()) {
        headers.emplace_back(std::string(name), std::move(value));
        return;
    }
    first->first = std::string(name);
    first->second = std::move(value);
    // Starts after the first match, which would otherwise be removed as well, since it now bears
    // the name.
    headers.erase(std::remove_if(std::next(first), headers.end(),
                                 [&](const HttpHeader& h) { return equalsIgnoringCase(h.first, name); }),
                  headers.end());
}

void HttpRequest::removeHeader(std::string_view name) {
    // Removes every field of that name, whatever its case; when none matches, the list stays as it
    // was.
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const HttpHeader& h) { return equalsIgnoringCase(h.first, name); }),
                  headers.end());
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return findHeader(headers, name);
}

// ---------------------------------------------------------------------------------------------

class CurlHttpTransport::Impl {
  public:
    explicit Impl(CurlTransportOptions options) : options_(std::move(options)) {
        ensureCurlGlobal();
        for (const auto& entry : options_.connectTo) {
            // libcurl's form is HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT. Only the connection
            // goes elsewhere: the URL, the Host field and the certificate check keep the original
            // host name.
            const std::string line = entry.host + ":" + std::to_string(entry.port) + ":" + entry.toHost +
                                     ":" + std::to_string(entry.toPort);
            connectTo_ = curl_slist_append(connectTo_, line.c_str());
        }
        multi_ = curl_multi_init();
        // The thread starts once the multi handle and the connect list are in place, because run()
        // uses both without a lock.
        worker_ = std::thread([this] { run(); });
        shutdownRuntimeAtExit();
    }

    ~Impl() {
        // The worker has to be stopped before the multi handle goes, and the connect list is freed
        // last because easy handles point to it without a copy.
        shutdown();
        if (multi_) curl_multi_cleanup(multi_);
        curl_slist_free_all(connectTo_);
    }

    // May be called from any thread. The transfer lives on the heap because libcurl is later given
    // pointers to it and its members, and they must stay put while its owner changes.
    void send(HttpRequest request, Completion completion) {
        auto transfer = std::make_unique<Transfer>();
        transfer->request = std::move(request);
        transfer->completion = std::move(completion);
        {
            std::lock_guard lock(mutex_);
            // The flag is tested and the queue filled under one lock. A transfer is thus either
            // queued before the stop, where the worker finds it, or refused here; none can slip in
            // after the worker's last look.
            if (!stopping_) {
                incoming_.push_back(std::move(transfer));
                // Ends the worker's wait early. A wakeup sent while the worker is not yet polling
                // is kept for its next poll, so the request does not sit out the full wait.
                curl_multi_wakeup(multi_);
                return;
            }
        }
        // Even this refusal goes through the event loop, so the completion does not run inside
        // send().
        complete(*transfer, failure(HttpError::cancelled));
    }

    void shutdown() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            curl_multi_wakeup(multi_);
        }
        // Two threads may shut down at once. The second waits here until the first has joined,
        // then finds the thread no longer joinable and returns; repeated calls are harmless for
        // the same reason.
        std::lock_guard joinLock(joinMutex_);
        if (worker_.joinable()) {
            if (worker_.get_id() == std::this_thread::get_id()) {
                worker_.detach();
            } else {
                worker_.join();
            }
        }
    }

  private:
    // One request with all that libcurl points into while it runs: body, header list, error buffer
    // and this object itself as callback data. It must therefore outlive its easy handle's use,
    // and the handle must leave the multi handle before the transfer is destroyed.
    struct Transfer {
        HttpRequest request;
        Completion completion;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        curl_mime* mime = nullptr;
        HttpResponse response;
        char errorBuffer[CURL_ERROR_SIZE] = {0};
        std::uint64_t maxReplyBytes = 0;
        std::uint64_t replyBytes = 0;
        // Set when the callbacks stop an oversized reply. libcurl then reports just a write error,
        // so finish() needs this flag to name the real cause.
        bool replyTooLarge = false;
        // Counts the times libcurl was about to send the request, not connections opened.
        int attempts = 0;
        // Marks an abort by onPrerequest(), which would otherwise look like an unknown error.
        bool resendRefused = false;

        // Counts `count` more bytes of the answer; false (and noted) once they pass the bound.
        bool takeReplyBytes(std::size_t count) {
            replyBytes += count;
            // Reaching the bound exactly is allowed. With a bound of 10, chunks of 6 and 4 pass,
            // and one more byte fails.
            if (replyBytes <= maxReplyBytes) return true;
            replyTooLarge = true;
            return false;
        }

        ~Transfer() {
            // The easy handle goes first, as it still refers to the mime parts and the header
            // list.
            if (easy) curl_easy_cleanup(easy);
            if (mime) curl_mime_free(mime);
            curl_slist_free_all(headers);
        }
    };

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        // Returning less than was given makes libcurl stop the transfer with a write error.
        if (!transfer->takeReplyBytes(size * count)) return 0;
        transfer->response.body.append(data, size * count);
        return size * count;
    }

    // Feeds a streamed body to libcurl. Returning 0 means the body has ended, so a failed read
    // must be told apart from it: an empty optional aborts the transfer instead of sending a
    // shortened body.
    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const std::optional<std::size_t> got = transfer->request.bodySource->read(buffer, size * count);
        return got ? *got : CURL_READFUNC_ABORT;
    }

    static int onSeek(void* user, curl_off_t offset, int origin) {
        auto* transfer = static_cast<Transfer*>(user);
        // A body source can only go back to its start, which is what libcurl needs to send the
        // body again. Any other position is answered as not possible.
        if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
        return transfer->request.bodySource->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }

    // libcurl passes one complete header line per call, line end included. Header bytes count
    // against the same bound as the body, and those of an interim answer stay counted after its
    // fields are dropped.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        if (!transfer->takeReplyBytes(size * count)) return 0;
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new status line (after a 1xx answer): only the final answer's fields are kept.
            transfer->response.headers.clear();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            transfer->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return size * count;
    }

    // libcurl calls this before it sends the request on a connection, once per attempt. A second
    // attempt means the connection it reused closed without an answer, after the service may have
    // read (and acted on) the request: a request that may change state is then not sent again.
    static int onPrerequest(void* user, char*, char*, int, int) {
        auto* transfer = static_cast<Transfer*>(user);
        // The first attempt sees 0 and passes whatever the method. On the second the count is 1,
        // so a GET goes out again while a POST is stopped.
        if (transfer->attempts++ > 0 && !mayBeResent(transfer->request.method)) {
            transfer->resendRefused = true;
            return CURL_PREREQFUNC_ABORT;
        }
        return CURL_PREREQFUNC_OK;
    }

    void complete(Transfer& transfer, HttpResponse response) {
        // The loop is looked up for each completion. Unless the options name one, a loop installed
        // after this transport was made is therefore the one used.
        std::shared_ptr<EventLoop> loop = options_.loop ? options_.loop : eventLoop();
        // The response is moved into the task and the transfer keeps neither it nor the
        // completion, so the worker may destroy the transfer at once.
        loop->post([completion = std::move(transfer.completion), response = std::move(response)]() mutable {
            if (completion) completion(std::move(response));
        });
    }

    // Sets the transfer up; an error (with the reason in `why`) when the request cannot be sent.
    HttpError prepare(Transfer& t, std::string& why) {
        // The check comes before any handle exists, so a refused request costs no libcurl setup.
        // On the later errors the transfer's destructor frees the handle.
        if (const HttpError error = refusal(t.request, why); error != HttpError::none) return error;
        t.easy = curl_easy_init();
        if (!t.easy) {
            why = "no transfer handle";
            return HttpError::other;
        }
        curl_easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
        // libcurl writes its detailed reason here while the transfer runs; finish() reads it and
        // falls back to the general text of the code when the buffer is empty.
        curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
        if (curl_easy_setopt(t.easy, CURLOPT_URL, t.request.url.c_str()) != CURLE_OK) {
            why = "URL cannot be used";
            return HttpError::badURL;
        }
        setConnection(t.easy, t.request.timeoutMs);
        setMethodAndBody(t);
        setHeaderFields(t);
        setReplyHandling(t);
        return HttpError::none;
    }

    // Why a request cannot go out at all: not an absolute https URL, or a field or method that would
    // not survive as a header line.
    static HttpError refusal(const HttpRequest& r, std::string& why) {
        const std::optional<UrlParts> url = parseUrl(r.url);
        if (!url || url->scheme != "https") {
            why = "only absolute https URLs are sent";
            return HttpError::badURL;
        }
        for (const auto& [name, value] : r.headers) {
            if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
                // Only the field's name goes into the error text, never its value, which may be
                // confidential. A name that is itself invalid appears as "?", so its bytes do not
                // reach the message.
                why = "header field \"" + std::string(isValidHeaderName(name) ? name : "?") +
                      "\" cannot be sent";
                return HttpError::invalidRequest;
            }
        }
        if (r.method.empty() || !isValidHeaderName(r.method)) {
            why = "method cannot be sent";
            return HttpError::invalidRequest;
        }
        return HttpError::none;
    }

    // https only, no redirect, the deadline, and certificate and host-name checks that stay on.
    void setConnection(CURL* e, std::int64_t timeoutMs) const {
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // A 3xx answer is handed to the caller like any other, with its status and fields.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which would affect the whole host process
        // and its other threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // libcurl takes 0 to mean no time limit, so a timeout of 0 or less becomes 1 ms and fails
        // quickly instead of waiting without end.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, timeoutMs)));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.extraCaPem.empty()) {
            // The copy flag makes libcurl keep its own bytes, so the const_cast leads to no write
            // into the options.
            curl_blob blob{const_cast<char*>(options_.extraCaPem.data()), options_.extraCaPem.size(),
                           CURL_BLOB_COPY};
            curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (connectTo_) {
            curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo_);
            // A redirected test host must reach the loopback server, never a proxy of the environment.
            curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        }
    }

    // The body (streamed, multipart or in memory) and the method that carries it.
    static void setMethodAndBody(Transfer& t) {
        const HttpRequest& r = t.request;
        CURL* e = t.easy;
        if (r.bodySource) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.bodySource->size()));
            curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::onRead);
            curl_easy_setopt(e, CURLOPT_READDATA, &t);
            curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::onSeek);
            curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
            // The body options make libcurl send a POST. For PUT or PATCH only the verb is
            // replaced, and the body is still sent the same way.
            if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        } else if (!r.multipart.empty()) {
            t.mime = curl_mime_init(e);
            for (const auto& part : r.multipart) {
                curl_mimepart* p = curl_mime_addpart(t.mime);
                curl_mime_name(p, part.name.c_str());
                // libcurl copies the part's bytes here, and the explicit size lets them contain
                // NULs.
                curl_mime_data(p, part.data.data(), part.data.size());
                if (part.fileName) curl_mime_filename(p, part.fileName->c_str());
                if (part.contentType) curl_mime_type(p, part.contentType->c_str());
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
            if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        } else if (r.body) {
            // The size is set so that libcurl does not measure the body as a C string and stop at
            // a NUL. The bytes are not copied, so the body must stay unchanged in the transfer
            // until the end.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
            if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        } else if (r.method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD") {
            // Setting only the verb to HEAD would leave libcurl waiting for a body that the server
            // does not send.
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (r.method == "POST") {
            // An explicit empty body; without it libcurl would take the data of a POST from its
            // read callback, which is not set here.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
        } else {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
    }

    // The request's own fields; libcurl's own defaults that the request did not ask for are left out.
    static void setHeaderFields(Transfer& t) {
        const HttpRequest& r = t.request;
        for (const auto& [name, value] : r.headers) {
            // "Name;" is libcurl's form for a field with an empty value ("Name:" would remove it).
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headers = curl_slist_append(t.headers, line.c_str());
        }
        // A name with a colon and nothing after it tells libcurl to leave out the field it would
        // add by itself.
        if (!r.header("Accept")) t.headers = curl_slist_append(t.headers, "Accept:");
        // Dropping Expect also avoids the pause in which libcurl waits for a 100 answer before it
        // sends a larger body.
        if (!r.header("Expect")) t.headers = curl_slist_append(t.headers, "Expect:");
        // For multipart the field has to stay, since libcurl writes the part boundary into it and
        // the server could not split the body otherwise. A stream takes precedence over multipart,
        // so there the default goes.
        if (!r.header("Content-Type") && (r.multipart.empty() || r.bodySource))
            t.headers = curl_slist_append(t.headers, "Content-Type:");
        // libcurl keeps the pointer, not a copy, so the list is freed only with the transfer.
        curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headers);
    }

    // Where the answer goes, the one-attempt rule, and the bound on the answer's size.
    void setReplyHandling(Transfer& t) const {
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::onPrerequest);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
        t.maxReplyBytes = options_.maxReplyBytes;
        // An announced length past the bound fails before any of the body is read.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxReplyBytes));
    }

    // Takes the transfer out of the map, which makes this function its owner, then detaches the
    // handle from the multi handle. Both happen before the transfer is destroyed on return and its
    // handle cleaned up.
    void finish(CURL* easy, CURLcode result) {
        auto it = running_.find(easy);
        if (it == running_.end()) return;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        running_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        HttpResponse response = std::move(transfer->response);
        // This means only that an answer arrived in full. A 404 or 500 also ends here, with its
        // status and body and no transport error.
        if (result == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            response.status = status;
        } else if (transfer->replyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            response = failure(HttpError::replyTooLarge,
                               "more than " + std::to_string(options_.maxReplyBytes) + " bytes");
        } else if (transfer->resendRefused) {
            response = failure(HttpError::connectionLost,
                               "the connection closed before an answer; the request is not sent again");
        } else {
            const std::string detail =
                transfer->errorBuffer[0] ? transfer->errorBuffer : curl_easy_strerror(result);
            // The detail also decides the error here: older libcurl tells an oversized header
            // block from a lost connection only by its text.
            response = failure(headerBlockTooLarge(result, detail) ? HttpError::replyTooLarge : errorFor(result),
                               detail);
        }
        complete(*transfer, std::move(response));
    }

    // The worker's loop: take new requests, start them, let libcurl move data, report what
    // finished, wait. The mutex is held just long enough to swap the queue, so send() does not
    // wait on network work.
    void run() {
        while (true) {
            std::vector<std::unique_ptr<Transfer>> added;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                added.swap(incoming_);
            }
            for (auto& transfer : added) {
                std::string why;
                if (const HttpError error = prepare(*transfer, why); error != HttpError::none) {
                    // The transfer stays in the local list and is freed with it at the end of this
                    // round, never having entered the map.
                    complete(*transfer, failure(error, why));
                    continue;
                }
                CURL* easy = transfer->easy;
                if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
                    complete(*transfer, failure(HttpError::other, "cannot start the transfer"));
                    continue;
                }
                // From here the map owns the transfer. The handle was copied out first because the
                // pointer is moved in the same call.
                running_.emplace(easy, std::move(transfer));
            }
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                // The handle and result are passed as copies, since removing the handle inside
                // finish() invalidates the message.
                if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
            }
            // Waits for socket activity, a wakeup or a libcurl timer, for one second at most.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Stopping: everything still open completes as cancelled, exactly once.
        std::vector<std::unique_ptr<Transfer>> leftovers;
        {
            std::lock_guard lock(mutex_);
            // The stop flag is already set, so send() adds nothing more and this swap catches the
            // last queued requests.
            leftovers.swap(incoming_);
        }
        for (auto& [easy, transfer] : running_) {
            // Each handle leaves the multi handle before its transfer is destroyed, the same order
            // finish() keeps.
            curl_multi_remove_handle(multi_, easy);
            leftovers.push_back(std::move(transfer));
        }
        running_.clear();
        for (auto& transfer : leftovers) complete(*transfer, failure(HttpError::cancelled));
    }

    CurlTransportOptions options_;
    curl_slist* connectTo_ = nullptr;
    CURLM* multi_ = nullptr;
    // Guards the stop flag and the incoming queue, the only members that callers and the worker
    // both change.
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    std::map<CURL*, std::unique_ptr<Transfer>> running_;  // worker thread only
    // Separate from the queue's mutex because the worker needs that one to finish; joining while
    // holding it would deadlock.
    std::mutex joinMutex_;
    std::thread worker_;
};

CurlHttpTransport::CurlHttpTransport(CurlTransportOptions options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

CurlHttpTransport::~CurlHttpTransport() = default;

void CurlHttpTransport::send(HttpRequest request, Completion completion) {
    impl_->send(std::move(request), std::move(completion));
}

void CurlHttpTransport::shutdown() {
    impl_->shutdown();
}

// ---------------------------------------------------------------------------------------------

namespace {
// Never destroyed: the stop at exit (RuntimeShutdown) uses them, whenever it runs.
std::mutex& transportMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<HttpTransport>& transportSlot() {
    static auto* transport = new std::shared_ptr<HttpTransport>;
    return *transport;
}
}  // namespace

std::shared_ptr<HttpTransport> httpTransport() {
    std::lock_guard lock(transportMutex());
    auto& slot = transportSlot();
    // Made on first use, under the lock, so that two first callers share one transport and one
    // worker. After a shutdown or a null install the next call makes a new one.
    if (!slot) slot = std::make_shared<CurlHttpTransport>();
    return slot;
}

void setHttpTransport(std::shared_ptr<HttpTransport> transport) {
    std::lock_guard lock(transportMutex());
    transportSlot() = std::move(transport);
}

void shutdownHttpTransport() {
    std::shared_ptr<HttpTransport> transport;
    {
        std::lock_guard lock(transportMutex());
        // The slot is emptied under the lock, but the stop, which waits for the worker, runs
        // outside it, so other callers of httpTransport() are not held up.
        transport.swap(transportSlot());
    }
    if (transport) transport->shutdown();
}

// ---------------------------------------------------------------------------------------------

std::optional<UrlParts> parseUrl(std::string_view url) {
    ensureCurlGlobal();
    if (url.empty() || url.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string_view::npos)
        return std::nullopt;
    struct UrlDeleter {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    // libcurl reads "https:///v3.0/me" as host "v3.0"; a URL whose host part is empty is none.
    if (const auto sep = url.find("://");
        sep == std::string_view::npos || sep + 3 >= url.size() ||
        std::string_view("/?#").find(url[sep + 3]) != std::string_view::npos) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string text(url);
    // With no flags libcurl neither guesses a missing scheme nor accepts one it does not support.
    // Plain http still parses; refusal() is what limits requests to https.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        std::string out(value);
        // The text belongs to libcurl's allocator, so it is copied and then released with
        // curl_free rather than delete.
        curl_free(value);
        return out;
    };
    UrlParts parts;
    auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    parts.scheme = *scheme;
    parts.host = *host;
    // libcurl reports a port only when the URL names one, and has already checked that it is a
    // number, so atoi is enough; otherwise the field keeps its default.
    if (auto port = part(CURLUPART_PORT)) parts.port = std::atoi(port->c_str());
    parts.path = part(CURLUPART_PATH).value_or("/");
    // libcurl reports an empty query ("...?") as none; the text tells the two apart.
    parts.query = part(CURLUPART_QUERY);
    if (!parts.query) {
        const auto mark = url.find('?');
        if (mark != std::string_view::npos && url.find('#') > mark) parts.query = std::string();
    }
    return parts;
}

// Works byte by byte, so a UTF-8 character becomes one escape per byte: "é" (C3 A9) gives
// "%C3%A9". Bytes from 0x80 up are escaped even when they occur in `keep`.
std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Plain char may be signed; without this cast a byte such as 0xC3 would be negative and
        // give a wrong index into the hex digits.
        const auto u = static_cast<unsigned char>(c);
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (u < 0x80 && keep.find(c) != std::string_view::npos)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0x0F]);
        }
    }
    return out;
}

// Lenient: a "%" without two hex digits after it stays as it is, and "+" is not turned into a
// space. The text is decoded once, so "%2541" becomes "%41" and not "A".
std::string percentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, a slash. The index then skips the two digits,
            // and the loop's own step moves past the percent sign.
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace palvero::platform
