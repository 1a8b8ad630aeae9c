// The real event loop (one library thread running an Asio io_context) and the installed-loop slot.
#include "platform/EventLoop.hpp"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "platform/AsioEventLoop.hpp"
#include "platform/Clock.hpp"
#include "platform/RuntimeShutdown.hpp"

namespace palvero::platform {

namespace asio = boost::asio;

struct AsioEventLoop::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::atomic<std::thread::id> loopThread{};
};

namespace {

// Work that escapes the loop would end the library's only thread; report it and carry on.
void runGuarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "palvero: event loop task threw: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "palvero: event loop task threw\n");
    }
}

struct TimerArm;

// A timer on the real loop. The handle that callers keep holds no Asio object, so it may outlive
// the loop; the steady_timer lives in an Arm that only the loop's pending handlers own. `valid_`
// is the one value other threads touch, so an invalidation from anywhere stops the next start.
class AsioTimer final : public Timer {
  public:
    explicit AsioTimer(std::weak_ptr<AsioEventLoop::Impl> impl) : impl_(std::move(impl)) {}

    bool isValid() const override { return valid_.load(); }
    void invalidate() override;

    void markFired() { valid_.store(false); }
    void setArm(std::weak_ptr<TimerArm> arm) { arm_ = std::move(arm); }

  private:
    std::weak_ptr<AsioEventLoop::Impl> impl_;
    std::weak_ptr<TimerArm> arm_;  // set once before the timer is handed out
    std::atomic<bool> valid_{true};
};

struct TimerArm : std::enable_shared_from_this<TimerArm> {
    TimerArm(asio::io_context& io, std::shared_ptr<AsioTimer> handle, std::int64_t intervalMs, bool repeats,
             EventLoop::TimerCallback callback)
        : timer(io),
          handle(std::move(handle)),
          intervalMs(intervalMs),
          repeats(repeats),
          callback(std::move(callback)) {}

    void arm() {
        timer.expires_after(steadyDelay(intervalMs));
        timer.async_wait(
            [self = shared_from_this()](const boost::system::error_code& ec) { self->fire(ec); });
    }

    void fire(const boost::system::error_code& ec) {
        if (ec || !handle->isValid()) return;
        runGuarded([this] { callback(*handle); });
        if (!repeats) {
            handle->markFired();
        } else if (handle->isValid()) {
            arm();
        }
    }

    asio::steady_timer timer;
    std::shared_ptr<AsioTimer> handle;  // the loop keeps a scheduled timer alive, as a run loop does
    std::int64_t intervalMs;
    bool repeats;
    EventLoop::TimerCallback callback;
};

void AsioTimer::invalidate() {
    if (!valid_.exchange(false)) return;
    // Cancelling drops the pending wait, which releases the loop's hold on this timer.
    if (auto impl = impl_.lock()) {
        asio::post(impl->io, [arm = arm_] {
            if (auto a = arm.lock()) a->timer.cancel();
        });
    }
}

}  // namespace

AsioEventLoop::AsioEventLoop() : impl_(std::make_shared<Impl>()) {
    std::promise<void> started;
    auto ready = started.get_future();
    // The thread holds the io_context alive until run() has returned, even when the loop object
    // goes away from inside one of its own tasks.
    thread_ = std::thread([impl = impl_, &started] {
        impl->loopThread.store(std::this_thread::get_id());
        started.set_value();
        for (;;) {
            try {
                impl->io.run();
                break;
            } catch (...) {
                // A completion handler threw; keep the loop alive for the rest of the library.
            }
        }
    });
    ready.wait();
}

AsioEventLoop::~AsioEventLoop() {
    stop();
}

void AsioEventLoop::stop() {
    std::lock_guard lock(stopMutex_);
    if (!thread_.joinable()) return;
    impl_->guard.reset();
    impl_->io.stop();
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();  // the thread ends by itself after this task; it keeps impl alive
    } else {
        thread_.join();
    }
}

void AsioEventLoop::post(Task task) {
    asio::post(impl_->io, [task = std::move(task)] { runGuarded(task); });
}

void AsioEventLoop::postAfter(std::int64_t delayMs, Task task) {
    if (delayMs <= 0) return post(std::move(task));
    auto timer = std::make_shared<asio::steady_timer>(impl_->io);
    // The timer is armed on the loop thread: a steady_timer is not safe to touch from two threads.
    asio::post(impl_->io, [timer, delayMs, task = std::move(task)]() mutable {
        timer->expires_after(steadyDelay(delayMs));
        timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& ec) {
            if (!ec) runGuarded(task);
        });
    });
}

std::shared_ptr<Timer> AsioEventLoop::scheduleTimer(std::int64_t intervalMs, bool repeats,
                                                    TimerCallback callback) {
    // A repeating timer of no interval would spin the loop; the smallest step is one millisecond.
    if (intervalMs < (repeats ? 1 : 0)) intervalMs = repeats ? 1 : 0;
    auto handle = std::make_shared<AsioTimer>(impl_);
    auto arm = std::make_shared<TimerArm>(impl_->io, handle, intervalMs, repeats, std::move(callback));
    handle->setArm(arm);
    asio::post(impl_->io, [arm] {
        if (arm->handle->isValid()) arm->arm();
    });
    return handle;
}

std::int64_t AsioEventLoop::now() const {
    return clock()->nowMs();
}

bool AsioEventLoop::isLoopThread() const {
    return std::this_thread::get_id() == impl_->loopThread.load();
}

namespace {

// Never destroyed: the stop at exit (RuntimeShutdown) uses them, whenever it runs.
std::mutex& slotMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<EventLoop>& installed() {
    static auto* loop = new std::shared_ptr<EventLoop>;
    return *loop;
}
std::shared_ptr<AsioEventLoop>& defaultLoop() {
    static auto* loop = new std::shared_ptr<AsioEventLoop>;
    return *loop;
}

}  // namespace

std::shared_ptr<EventLoop> eventLoop() {
    std::lock_guard lock(slotMutex());
    if (installed()) return installed();
    if (!defaultLoop()) {
        defaultLoop() = std::make_shared<AsioEventLoop>();
        shutdownRuntimeAtExit();
    }
    return defaultLoop();
}

std::shared_ptr<EventLoop> runningEventLoop() {
    std::lock_guard lock(slotMutex());
    if (installed()) return installed();
    return defaultLoop();
}

void setEventLoop(std::shared_ptr<EventLoop> loop) {
    std::lock_guard lock(slotMutex());
    installed() = std::move(loop);
}

void shutdownEventLoop() {
    std::shared_ptr<AsioEventLoop> loop;
    {
        std::lock_guard lock(slotMutex());
        loop = std::move(defaultLoop());
        defaultLoop().reset();
    }
    // Joined outside the slot lock: a task still running may ask for the loop.
    if (loop) loop->stop();
}

}  // namespace palvero::platform
