// The real event loop: one library thread running an Asio io_context. Asio stays in the .cpp.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "platform/EventLoop.hpp"

namespace palvero::platform {

class AsioEventLoop final : public EventLoop {
  public:
    /// Starts the loop's thread; it runs until stop() or destruction.
    AsioEventLoop();
    ~AsioEventLoop() override;
    AsioEventLoop(const AsioEventLoop&) = delete;
    AsioEventLoop& operator=(const AsioEventLoop&) = delete;

    /// Stops the loop and joins its thread (from the loop's own thread: lets it end by itself).
    /// Work not yet run is dropped; later posts are never run.
    void stop();

    void post(Task task) override;
    void postAfter(std::int64_t delayMs, Task task) override;
    std::shared_ptr<Timer> scheduleTimer(std::int64_t intervalMs, bool repeats,
                                         TimerCallback callback) override;
    std::int64_t now() const override;
    bool isLoopThread() const override;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
    std::mutex stopMutex_;
    std::thread thread_;
};

}  // namespace palvero::platform
