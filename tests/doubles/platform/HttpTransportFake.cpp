// The scripted test transport.
#include "platform/HttpTransportFake.hpp"

#include "platform/EventLoop.hpp"

namespace palvero::platform {

void FakeHttpTransport::enqueue(HttpResponse response) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(response));
}

void FakeHttpTransport::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Clearing the flag affects later sends only: requests already waiting stay there until release()
// or shutdown().
void FakeHttpTransport::hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
}

void FakeHttpTransport::release() {
    std::vector<Waiting> waiting;
    {
        // The waiting list is swapped out under the lock and answered after it, because answer()
        // takes the same non-recursive mutex. The held flag stays as it was, so later requests
        // still wait.
        std::lock_guard lock(mutex_);
        waiting.swap(waiting_);
    }
    for (auto& w : waiting) answer(std::move(w));
}

std::vector<HttpRequest> FakeHttpTransport::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeHttpTransport::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void FakeHttpTransport::send(HttpRequest request, Completion completion) {
    {
        std::lock_guard lock(mutex_);
        // Once stopped, a request is neither recorded nor held; it goes straight to answer(),
        // which cancels it.
        if (!stopped_) {
            requests_.push_back(request);
            if (held_) {
                waiting_.push_back({std::move(request), std::move(completion)});
                return;
            }
        }
    }
    answer({std::move(request), std::move(completion)});
}

void FakeHttpTransport::shutdown() {
    std::vector<Waiting> waiting;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        waiting.swap(waiting_);
    }
    for (auto& w : waiting) answer(std::move(w));
}

// Picks the answer by precedence: cancellation, queued answer, handler, plain 200. With one answer
// queued and a handler set, the first request gets the queued answer and the second the handler's.
void FakeHttpTransport::answer(Waiting waiting) {
    HttpResponse response;
    {
        std::unique_lock lock(mutex_);
        if (stopped_) {
            response.error = HttpError::cancelled;
            response.errorDescription = "cancelled";
        } else if (!queued_.empty()) {
            response = std::move(queued_.front());
            queued_.pop_front();
        } else if (handler_) {
            Handler handler = handler_;
            // The handler runs from a copy with the lock released, so it may itself call enqueue()
            // or requests() without deadlock.
            lock.unlock();
            response = handler(waiting.request);
        } else {
            response.status = 200;
        }
    }
    std::shared_ptr<EventLoop> loop = loop_ ? loop_ : eventLoop();
    loop->post([completion = std::move(waiting.completion), response = std::move(response)]() mutable {
        if (completion) completion(std::move(response));
    });
}

}  // namespace palvero::platform
