// A scripted HTTP transport for tests: records every request and answers from a script, through
// the event loop like the real one.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/HttpTransport.hpp"

namespace palvero::platform {

class FakeHttpTransport final : public HttpTransport {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    /// Completions go to `loop` (none: the library's event loop at the time of sending).
    explicit FakeHttpTransport(std::shared_ptr<EventLoop> loop = nullptr) : loop_(std::move(loop)) {}

    /// Queues one answer; queued answers are used in order before the handler.
    void enqueue(HttpResponse response);
    /// Answers every request that finds no queued answer (default: status 200, empty body).
    void setHandler(Handler handler);
    /// While held, requests wait until release() instead of being answered when sent.
    void hold(bool held);
    /// Answers every waiting request now.
    void release();

    /// Every request sent so far, in order.
    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;

    void send(HttpRequest request, Completion completion) override;
    void shutdown() override;

  private:
    struct Waiting {
        HttpRequest request;
        Completion completion;
    };
    void answer(Waiting waiting);

    std::shared_ptr<EventLoop> loop_;
    mutable std::mutex mutex_;
    std::deque<HttpResponse> queued_;
    Handler handler_;
    bool held_ = false;
    bool stopped_ = false;
    std::vector<Waiting> waiting_;
    std::vector<HttpRequest> requests_;
};

}  // namespace palvero::platform
