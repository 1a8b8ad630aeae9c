// Hands items made on another thread (a network worker's events) to the event loop in batches: one
// task per batch instead of one per item.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/EventLoop.hpp"

namespace palvero::platform {

/// The first item pushed posts the drain at once, so a lone item never waits for a later one; the
/// items pushed until the loop runs that drain join its batch. Any thread may push; take() runs on
/// the loop.
template <class T>
class LoopBatches {
  public:
    /// Adds `item`; when it starts a batch, posts `drain` (which calls take()) to the event loop.
    template <class Drain>
    void push(T item, Drain&& drain) {
        bool starts = false;
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
            starts = !drainPosted_;
            drainPosted_ = true;
        }
        if (starts) eventLoop()->post(std::forward<Drain>(drain));
    }

    /// Moves every waiting item, in the order pushed, into `batch` (emptied first; its storage is
    /// reused for the next batch). An item pushed from now on starts a new batch and a new drain.
    void take(std::vector<T>& batch) {
        batch.clear();
        std::lock_guard lock(mutex_);
        drainPosted_ = false;
        batch.swap(items_);
    }

  private:
    std::mutex mutex_;
    std::vector<T> items_;
    bool drainPosted_ = false;
};

}  // namespace palvero::platform
