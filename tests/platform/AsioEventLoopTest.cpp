// The real loop on its own thread: order, timers, invalidation from other threads and shutdown.
// Every wait is on a condition with a deadline.
#include "platform/AsioEventLoop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace palvero::platform {
namespace {

using namespace std::chrono_literals;

// A guarded value and a wait for a condition on it, bounded by a deadline.
template <typename T>
class Shared {
  public:
    // Runs f on the value while the lock is held, so f must not call back into the same object:
    // the mutex is not recursive.
    template <typename F>
    void update(F&& f) {
        // Notified under the lock: a waiter may destroy this as soon as it sees the change.
        std::lock_guard lock(m_);
        f(value_);
        cv_.notify_all();
    }
    // The predicate is checked before the first sleep, so a change made before the call is not
    // missed. It returns false once the limit passes with the condition still unmet. The predicate
    // also runs under the lock.
    template <typename P>
    bool waitFor(P&& pred, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return pred(value_); });
    }
    // Returns a copy, so the caller can go on reading it while the loop thread changes the value.
    T get() {
        std::lock_guard lock(m_);
        return value_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    T value_{};
};

TEST(AsioEventLoop, RunsPostsInOrderOnItsThread) {
    AsioEventLoop loop;
    EXPECT_FALSE(loop.isLoopThread());
    Shared<std::vector<int>> seen;
    Shared<bool> onLoop;
    for (int i = 0; i < 100; ++i) {
        loop.post([&, i] { seen.update([i](auto& v) { v.push_back(i); }); });
    }
    loop.post([&] { onLoop.update([&](bool& b) { b = loop.isLoopThread(); }); });
    // These waits also protect the test's own objects. The posted tasks refer to seen and onLoop,
    // which are declared after the loop and so destroyed before it; the tasks must have run by
    // then.
    ASSERT_TRUE(seen.waitFor([](auto& v) { return v.size() == 100; }));
    ASSERT_TRUE(onLoop.waitFor([](bool b) { return b; }));
    auto v = seen.get();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(v[i], i);
}

TEST(AsioEventLoop, PostAfterAndTimersFireLater) {
    AsioEventLoop loop;
    Shared<std::vector<std::string>> seen;
    const auto start = std::chrono::steady_clock::now();
    // Posted first but due last, so the expected order now, timer, later follows the due times 0,
    // 10 and 30 ms and not the order of the calls.
    loop.postAfter(30, [&] { seen.update([](auto& v) { v.push_back("later"); }); });
    loop.postAfter(0, [&] { seen.update([](auto& v) { v.push_back("now"); }); });
    auto oneShot =
        loop.scheduleTimer(10, false, [&](Timer&) { seen.update([](auto& v) { v.push_back("timer"); }); });
    ASSERT_TRUE(seen.waitFor([](auto& v) { return v.size() == 3; }));
    // The start was taken before anything was posted, so 30 ms is a firm lower bound. No upper
    // bound is checked, as a busy machine may be slow.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_EQ(seen.get(), (std::vector<std::string>{"now", "timer", "later"}));
    EXPECT_FALSE(oneShot->isValid());
}

TEST(AsioEventLoop, DelaysTooLongForTheClockWaitRatherThanFireAtOnce) {
    AsioEventLoop loop;
    Shared<std::vector<std::string>> seen;
    auto note = [&](const char* what) { seen.update([what](auto& v) { v.push_back(what); }); };
    // Added to the current time, such delays overflow a 64-bit clock, and a wrapped due time would
    // lie in the past and fire at once. The second delay tests the conversion: INT64_MAX / 1000
    // milliseconds still fits 64 bits as microseconds, about 9.2e18, but not as nanoseconds.
    loop.postAfter(INT64_MAX, [&] { note("postAfter"); });
    loop.postAfter(INT64_MAX / 1000, [&] { note("postAfter/1000"); });
    auto oneShot = loop.scheduleTimer(INT64_MAX, false, [&](Timer&) { note("oneShot"); });
    auto repeating = loop.scheduleTimer(INT64_MAX, true, [&](Timer&) { note("repeating"); });
    loop.postAfter(30, [&] { note("marker"); });
    // The marker is due after 30 ms. Anything that fired at once would stand before it in the
    // list, so a list of just the marker shows that the four long delays are still waiting.
    ASSERT_TRUE(seen.waitFor([](auto& v) { return !v.empty() && v.back() == "marker"; }));
    EXPECT_EQ(seen.get(), std::vector<std::string>{"marker"});
    EXPECT_TRUE(oneShot->isValid());
    EXPECT_TRUE(repeating->isValid());
    oneShot->invalidate();
    repeating->invalidate();
}

TEST(AsioEventLoop, RepeatingTimerInvalidatedInsideItsCallbackStops) {
    AsioEventLoop loop;
    Shared<int> runs;
    // The timer is reached through the callback's argument, because the variable timer is not yet
    // assigned when the first run may start.
    auto timer = loop.scheduleTimer(1, true, [&](Timer& t) {
        runs.update([&](int& n) {
            if (++n == 3) t.invalidate();
        });
    });
    ASSERT_TRUE(runs.waitFor([](int n) { return n >= 3; }));
    // A later one-shot proves the loop went on long enough for a fourth firing.
    Shared<bool> sentinel;
    // Twenty milliseconds are many periods of the 1 ms timer, so a missed invalidation would push
    // the count past 3.
    loop.scheduleTimer(20, false, [&](Timer&) { sentinel.update([](bool& b) { b = true; }); });
    ASSERT_TRUE(sentinel.waitFor([](bool b) { return b; }));
    EXPECT_EQ(runs.get(), 3);
    EXPECT_FALSE(timer->isValid());
}

TEST(AsioEventLoop, TimersInvalidatedFromAnotherThreadWhileDueDoNotStart) {
    AsioEventLoop loop;
    Shared<int> stage;  // 1: first callback is running, 2: the test has invalidated
    Shared<int> repeatingRuns, otherRuns;
    std::shared_ptr<Timer> other;
    auto repeating = loop.scheduleTimer(1, true, [&](Timer&) {
        repeatingRuns.update([](int& n) { ++n; });
        // max keeps the stage from falling back from 2 to 1 if the callback were to run again
        // after the test has moved on.
        stage.update([](int& s) { s = std::max(s, 1); });
        // Hold the loop while the test invalidates: both timers fall due meanwhile.
        stage.waitFor([](int s) { return s >= 2; });
    });
    other = loop.scheduleTimer(2, false, [&](Timer&) { otherRuns.update([](int& n) { ++n; }); });
    ASSERT_TRUE(stage.waitFor([](int s) { return s >= 1; }));
    // The loop thread is held inside the first callback now, so both timers are cancelled while
    // neither can start. The stage is raised only afterwards; the other way round, a due timer
    // could slip in first.
    repeating->invalidate();
    other->invalidate();
    stage.update([](int& s) { s = 2; });

    Shared<bool> sentinel;
    loop.scheduleTimer(20, false, [&](Timer&) { sentinel.update([](bool& b) { b = true; }); });
    ASSERT_TRUE(sentinel.waitFor([](bool b) { return b; }));
    // One run is the callback that was already in progress. Invalidating stops later runs, not the
    // current one.
    EXPECT_EQ(repeatingRuns.get(), 1);
    EXPECT_EQ(otherRuns.get(), 0);
}

TEST(AsioEventLoop, StopJoinsAndDropsLaterWork) {
    auto loop = std::make_unique<AsioEventLoop>();
    Shared<bool> ran;
    loop->post([&] { ran.update([](bool& b) { b = true; }); });
    ASSERT_TRUE(ran.waitFor([](bool b) { return b; }));
    auto timer = loop->scheduleTimer(1000, true, [](Timer&) {});
    loop->stop();
    bool lateRan = false;
    loop->post([&] { lateRan = true; });  // never runs, never crashes
    // The loop is destroyed before lateRan is read, so a task that ran late, even during
    // destruction, would show.
    loop.reset();
    EXPECT_FALSE(lateRan);
    // The handle outlives the loop.
    EXPECT_TRUE(timer->isValid());
    // Stopping the loop does not invalidate its timers. The handle changes state only through
    // invalidate(), which must work without a loop.
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
}

TEST(AsioEventLoop, StopFromInsideItsOwnTaskDoesNotDeadlock) {
    auto loop = std::make_shared<AsioEventLoop>();
    Shared<bool> stopped;
    // The task runs on the loop's own thread, and a thread cannot join itself, so stop() has to
    // return here without waiting. A raw pointer is captured so that the task does not share
    // ownership of the loop.
    loop->post([&, raw = loop.get()] {
        raw->stop();
        stopped.update([](bool& b) { b = true; });
    });
    ASSERT_TRUE(stopped.waitFor([](bool b) { return b; }));
    // The last owner lets go on the test thread, so destruction must cope with a loop that was
    // stopped from inside.
    loop.reset();
}

TEST(AsioEventLoop, ATaskThatThrowsDoesNotEndTheLoop) {
    AsioEventLoop loop;
    Shared<bool> after;
    loop.post([] { throw std::runtime_error("boom"); });
    // Posted behind the throwing task on the same loop, so it can run only if the exception was
    // contained.
    loop.post([&] { after.update([](bool& b) { b = true; }); });
    EXPECT_TRUE(after.waitFor([](bool b) { return b; }));
}

TEST(AsioEventLoop, ShutdownOfTheDefaultLoopAndAFreshOneAfter) {
    // Clears any loop installed earlier, so that eventLoop() supplies the default one.
    setEventLoop(nullptr);
    auto first = eventLoop();
    EXPECT_EQ(eventLoop(), first);
    Shared<bool> ran;
    first->post([&] { ran.update([](bool& b) { b = true; }); });
    ASSERT_TRUE(ran.waitFor([](bool b) { return b; }));
    shutdownEventLoop();
    // After the shutdown the next call must give a different, working loop instead of the stopped
    // one.
    auto second = eventLoop();
    EXPECT_NE(second, first);
    Shared<bool> ranAgain;
    second->post([&] { ranAgain.update([](bool& b) { b = true; }); });
    EXPECT_TRUE(ranAgain.waitFor([](bool b) { return b; }));
    shutdownEventLoop();
}

}  // namespace
}  // namespace palvero::platform
