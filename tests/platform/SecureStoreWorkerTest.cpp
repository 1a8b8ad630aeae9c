// The secure store's worker: the event loop never waits on the backend, writes reach it in order,
// and reads answer from what was read or written before.
#include "platform/SecureStoreWorker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ManualEventLoop.hpp"
#include "platform/SecureStoreFallback.hpp"
#include "platform/SecureStoreMemory.hpp"

namespace palvero::platform {
namespace {

// A backend that records each operation and holds it until the gate opens (a hung keyring).
class GatedStore final : public SecureStore {
  public:
    SecureRead get(std::string_view key) override {
        pass("get:" + std::string(key));
        return items.get(key);
    }
    bool set(std::string_view key, std::string_view value) override {
        pass("set:" + std::string(key) + "=" + std::string(value));
        return !failWrites && items.set(key, value);
    }
    bool remove(std::string_view key) override {
        pass("remove:" + std::string(key));
        return !failWrites && items.remove(key);
    }
    std::string_view backendName() const noexcept override { return "gated"; }

    void open() {
        {
            std::lock_guard lock(mutex);
            opened = true;
        }
        changed.notify_all();
    }
    std::vector<std::string> log() {
        std::lock_guard lock(mutex);
        return operations;
    }

    InMemorySecureStore items;
    std::atomic<bool> failWrites{false};

  private:
  public:
    std::atomic<int> entered{0};  // operations that reached the gate

  private:
    void pass(std::string operation) {
        ++entered;
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return opened; });
        operations.push_back(std::move(operation));
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    std::vector<std::string> operations;
};

// A keyring whose daemon hangs: each operation gives up at its deadline, as the Secret Service
// backend's calls do once their deadline cancels them.
class UnansweringKeyring final : public SecureStore {
  public:
    explicit UnansweringKeyring(std::chrono::milliseconds deadline) : deadline_(deadline) {}
    SecureRead get(std::string_view) override {
        hang();
        return {SecureRead::Status::failed, {}};
    }
    bool set(std::string_view, std::string_view) override {
        hang();
        return false;
    }
    bool remove(std::string_view) override {
        hang();
        return false;
    }
    std::string_view backendName() const noexcept override { return "unanswering"; }
    std::atomic<int> asked{0};

  private:
    void hang() {
        ++asked;
        std::this_thread::sleep_for(deadline_);  // the call that never returns, until it is cancelled
    }
    const std::chrono::milliseconds deadline_;
};

class SecureStoreWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override { setEventLoop(loop); }
    void TearDown() override { setEventLoop(nullptr); }

    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    std::shared_ptr<GatedStore> backend = std::make_shared<GatedStore>();
};

TEST_F(SecureStoreWorkerTest, TheEventLoopNeverWaitsOnAHungStoreAndWritesArriveInOrder) {
    ASSERT_TRUE(backend->items.set("stored", "s"));
    SecureStoreWorker store([b = backend] { return b; });
    std::vector<std::string> seen;
    loop->post([&] {
        seen.push_back(store.get("stored").failed() ? "stored:not yet" : "stored:answered");
        seen.push_back(store.set("k", "v1") ? "set:queued" : "set:refused");
        seen.push_back(store.set("k", "v2") ? "set:queued" : "set:refused");
        seen.push_back("k:" + store.get("k").value);
        seen.push_back(store.remove("gone") ? "remove:queued" : "remove:refused");
        seen.push_back(store.get("gone").absent() ? "gone:absent" : "gone:?");
        store.setThen("t", "x", [&](bool ok) { seen.push_back(ok ? "t:stored" : "t:failed"); });
    });
    loop->runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"stored:not yet", "set:queued", "set:queued", "k:v2",
                                              "remove:queued", "gone:absent"}));
    EXPECT_TRUE(backend->log().empty());

    backend->open();
    store.drain();
    EXPECT_EQ(backend->log(),
              (std::vector<std::string>{"get:stored", "set:k=v1", "set:k=v2", "remove:gone", "set:t=x"}));
    loop->runPending();
    EXPECT_EQ(seen.back(), "t:stored");
    // The item fetched for the loop now answers there at once, as does one read ahead.
    ASSERT_TRUE(backend->items.set("ahead", "a"));
    store.prefetch({"ahead", "stored"});
    store.drain();
    loop->post([&] {
        seen.push_back("stored:" + store.get("stored").value);
        seen.push_back("ahead:" + store.get("ahead").value);
    });
    loop->runPending();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"stored:s", "ahead:a"}));
    EXPECT_EQ(backend->log().back(), "get:ahead");  // "stored" was mirrored already
    EXPECT_EQ(backend->items.get("k").value, "v2");
}

TEST_F(SecureStoreWorkerTest, OffTheLoopCallsWaitForTheOutcomeAndAFailedWriteIsNotBelieved) {
    backend->open();
    ASSERT_TRUE(backend->items.set("k", "old"));
    SecureStoreWorker store([b = backend] { return b; });
    EXPECT_EQ(store.get("k").value, "old");

    backend->failWrites = true;
    EXPECT_FALSE(store.set("k", "new"));
    EXPECT_FALSE(store.remove("k"));
    bool outcome = true;
    store.setThen("k", "newer", [&](bool ok) { outcome = ok; });
    store.drain();
    loop->runPending();
    EXPECT_FALSE(outcome);
    // The backend kept the old value, and a read asks it again rather than answer the failed write.
    const std::size_t before = backend->log().size();
    EXPECT_EQ(store.get("k").value, "old");
    EXPECT_EQ(backend->log().size(), before + 1);
}

TEST_F(SecureStoreWorkerTest, TheBackendIsChosenOnTheWorker) {
    std::thread::id madeOn;
    auto factory = [&, b = backend] {
        madeOn = std::this_thread::get_id();
        b->get("probe");  // a choice that needs the bus: held until the gate opens
        return std::shared_ptr<SecureStore>(b);
    };
    std::shared_ptr<SecureStore> store = std::make_shared<SecureStoreWorker>(factory);
    EXPECT_EQ(store->backendName(), "pending");
    backend->open();
    static_cast<SecureStoreWorker&>(*store).drain();
    EXPECT_EQ(store->backendName(), "gated");
    EXPECT_NE(madeOn, std::this_thread::get_id());

    SecureStoreWorker none([] { return std::shared_ptr<SecureStore>(); });
    EXPECT_TRUE(none.get("k").failed());
    EXPECT_FALSE(none.set("k", "v"));
    EXPECT_EQ(none.backendName(), "none");
}

// A keyring that hangs: the first operation fails only at its deadline. What was queued behind it
// fails with it, unasked, so a login waits one deadline and not one per step; what comes after (here
// with no pause, well within a deadline) asks the keyring again, so a keyring that is back is used at
// once. (A zero threshold stands in for the deadline: every failure counts as slow.)
TEST_F(SecureStoreWorkerTest, WhatWaitedBehindASlowFailureFailsWithIt) {
    SecureStoreWorker store([b = backend] { return b; }, std::chrono::milliseconds(0));
    std::vector<std::string> seen;
    auto note = [&](std::string what) { return [&seen, what](bool ok) { seen.push_back(what + (ok ? ":kept" : ":failed")); }; };
    loop->post([&] {
        store.setThen("user", "u", note("user"));
        store.setThen("jwt", "j", note("jwt"));
        store.setThen("token", "t", note("token"));
        store.afterWritesThen({"user", "jwt", "token"}, note("all"));
        store.afterWritesThen({}, note("none"));
    });
    loop->runPending();
    backend->failWrites = true;
    backend->open();
    store.drain();
    loop->runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"user:failed", "jwt:failed", "token:failed", "all:failed",
                                              "none:kept"}));
    EXPECT_EQ(backend->log(), std::vector<std::string>{"set:user=u"});

    backend->failWrites = false;
    seen.clear();
    loop->post([&] {
        store.setThen("token", "t2", note("token"));
        store.removeThen("jwt", note("jwt"));
        store.afterWritesThen({"jwt", "token"}, note("all"));
        store.afterWritesThen({"user"}, note("user"));  // its last write failed
    });
    loop->runPending();
    store.drain();
    loop->runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"token:kept", "jwt:kept", "all:kept", "user:failed"}));
    EXPECT_EQ(backend->items.get("token").value, "t2");
}

// Once a caller off the loop has waited a deadline in vain, no caller waits for the keyring: reads
// cannot tell and have their items fetched, writes fail unqueued. The first answer ends that.
TEST_F(SecureStoreWorkerTest, AfterACallerWaitedInVainNoOneWaitsUntilTheKeyringAnswersAgain) {
    constexpr std::chrono::milliseconds kDeadline{100};
    ASSERT_TRUE(backend->items.set("b", "kept"));
    SecureStoreWorker store([b = backend] { return b; }, SecureStoreWorker::kSlowFailure, kDeadline);
    store.drain();  // the backend is made
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(store.get("a").failed());
    EXPECT_GE(std::chrono::steady_clock::now() - started, kDeadline);
    ASSERT_TRUE(store.isUnanswered());

    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(store.get("b").failed());
    EXPECT_FALSE(store.set("c", "v"));
    EXPECT_LT(std::chrono::steady_clock::now() - again, kDeadline);

    backend->open();
    store.drain();
    EXPECT_FALSE(store.isUnanswered());
    EXPECT_EQ(backend->log(), (std::vector<std::string>{"get:a", "get:b"}));
    EXPECT_EQ(store.get("b").value, "kept");
    EXPECT_TRUE(store.set("c", "v"));
    EXPECT_EQ(backend->items.get("c").value, "v");
}

// The files serve (the start found the keyring locked, say) and then the keyring hangs: the look-up
// of an item the files lack waits its deadline. From then on the files serve alone and nothing waits
// on the keyring: a login's writes queued behind that look-up are kept, and the reads and writes of
// a caller off the loop that waited meanwhile are answered at once. What only the keyring could
// tell stays unknown, and a removal it may not have made is not counted.
TEST_F(SecureStoreWorkerTest, WhatTheFilesServeIsAnsweredAtOnceOnceTheKeyringWaitedItsDeadline) {
    constexpr std::chrono::milliseconds kDeadline{300};
    auto keyring = std::make_shared<UnansweringKeyring>(kDeadline);
    auto files = std::make_shared<InMemorySecureStore>();
    ASSERT_TRUE(files->set("user_Object", "{}"));
    SecureStoreWorker store(
        [keyring, files] {
            return std::make_shared<FallbackSecureStore>(
                keyring, files, FallbackSecureStore::Choice{.keyringServes = false, .keyringMayHold = true});
        },
        kDeadline / 3, kDeadline);
    store.drain();  // the backend is made
    const auto started = std::chrono::steady_clock::now();

    std::vector<std::string> seen;
    auto note = [&](std::string what) {
        return [&seen, what](bool ok) { seen.push_back(what + (ok ? ":kept" : ":failed")); };
    };
    loop->post([&] {
        EXPECT_TRUE(store.get("Palvero_JWT").failed());  // fetched: the files lack it, the keyring is asked
        store.setThen("Palvero_JWT", "jwt", note("jwt"));
        store.setThen("settings_Object", "{}", note("settings"));
        store.setThen("Palvero_AUTH_TOKEN", "token", note("token"));
        store.afterWritesThen({"Palvero_JWT", "settings_Object", "Palvero_AUTH_TOKEN"}, note("all"));
    });
    loop->runPending();
    // A caller off the loop waits behind the look-up: for it, or for its deadline.
    EXPECT_TRUE(store.get("palvero_xmpp_password").failed());
    store.drain();
    loop->runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"jwt:kept", "settings:kept", "token:kept", "all:kept"}));
    EXPECT_FALSE(store.isUnanswered());

    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(store.get("user_Object").value, "{}");
    EXPECT_TRUE(store.set("user_Object", R"({"uid":"u1"})"));
    EXPECT_EQ(files->get("user_Object").value, R"({"uid":"u1"})");
    EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").value, "token");
    EXPECT_TRUE(store.get("palvero_xmpp_password").failed()) << "the keyring may hold it";
    EXPECT_FALSE(store.remove("Palvero_JWT")) << "the keyring may hold a copy";
    EXPECT_TRUE(files->get("Palvero_JWT").absent());
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_LT(ended - after, kDeadline);
    EXPECT_GE(ended - started, kDeadline);
    EXPECT_LT(ended - started, 2 * kDeadline);
    EXPECT_EQ(keyring->asked, 1);
}

// A stop gives what is queued one budget in all: past it, the rest fails unasked and is named.
// Afterwards every operation fails at once instead of waiting for a worker that is gone.
TEST_F(SecureStoreWorkerTest, AStopEndsWithinItsBudgetAndNamesWhatItCouldNotKeep) {
    SecureStoreWorker store([b = backend] { return b; });
    loop->post([&] {
        store.set("token", "t");
        store.remove("jwt");
        store.set("user", "u");
    });
    loop->runPending();
    // The keyring answers the first operation only after the stop's budget (none) is spent.
    while (backend->entered == 0) std::this_thread::yield();
    std::thread opener([b = backend] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        b->open();
    });
    const auto unkept = store.stop(std::chrono::milliseconds(0));
    opener.join();
    EXPECT_EQ(unkept, (std::vector<std::string>{"jwt", "user"}));
    EXPECT_EQ(backend->log(), std::vector<std::string>{"set:token=t"});
    EXPECT_TRUE(store.get("other").failed());
    EXPECT_FALSE(store.set("k", "v"));
    EXPECT_TRUE(store.stop().empty());
}

}  // namespace
}  // namespace palvero::platform
