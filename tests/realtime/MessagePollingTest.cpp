// Message polling in virtual time: the period from the stored interval, the start point of each
// poll, failed polls, and one timer however often polling is started.
#include <atomic>
#include <thread>

#include "ReconnectFixture.hpp"
#include "config/SessionGate.hpp"
#include "config/Settings.hpp"

namespace palvero::testing {
namespace {

using detail::MessagePolling;
using detail::ReconnectPolicy;

// Runs polling on the fixture's virtual clock and judges it by what the fake transport has
// recorded: how many requests went out and which query items they carried. Polling starts either
// through pollBySettings, which goes by way of ReconnectPolicy::connectOrPoll, or by a direct call
// to MessagePolling::startMessagePolling. Either way the start takes effect only once the loop
// runs, and the answers end up in the fixture's batches. The start point of a poll lives in the
// shared realtime state, so tests set that state before the first period is over.
class MessagePollingTest : public ReconnectTest {
  protected:
    // The default-constructed Settings brings no interval of its own, so the stored one decides.
    // Running the pending work here means the period counts from the moment this returns.
    void pollBySettings() {
        detail::facadeState().update([](detail::FacadeValues& v) { v.pollingEnabled = true; });
        ReconnectPolicy::connectOrPoll(std::make_shared<detail::Settings>());
        loop->runPending();
    }
};

TEST_F(MessagePollingTest, PeriodIsTheStoredIntervalInWholeSecondsAtLeastOne) {
    struct Case {
        std::optional<std::int64_t> stored;
        std::optional<std::int64_t> periodMs;  // none: polling never starts
    };
    // The interval is cut to whole seconds and then raised to at least one: 2500 gives 2 s, 999
    // gives 0 s and so 1 s, and -3000 also ends at 1 s.
    const std::vector<Case> cases{{5000, 5000}, {2500, 2000},  {999, 1000},
                                  {0, 1000},    {-3000, 1000}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none stored");
        // Each case needs a fresh fixture, because the throttled count and the request count below
        // are expected to start from zero.
        TearDown();
        SetUp();
        // SetUp has stored 5000, so the case without a value must write too, or it would poll
        // every five seconds.
        defaults().setInt(detail::SDKUserDefaults::KEY_POLLING_TIME, c.stored);
        pollBySettings();
        // Polling by settings: the link is marked given up, the host app hears of it, no socket.
        EXPECT_TRUE(controller()->isAccidentalDisconnect());
        EXPECT_EQ(recorder->throttled, 1);
        EXPECT_EQ(clients(), 0u);
        EXPECT_EQ(state().connectionStatus, Status::disconnected);
        if (!c.periodMs) {
            loop->advance(60'000);
            EXPECT_FALSE(pollingRuns());
            EXPECT_TRUE(http->requests().empty());
            continue;
        }
        // Stopping one millisecond short pins the period exactly. For 2500 the clock stands at
        // 1999 with no request, at 2000 with one and at 4000 with two.
        loop->advance(*c.periodMs - 1);
        EXPECT_EQ(http->requestCount(), 0u);
        loop->advance(1);
        EXPECT_EQ(http->requestCount(), 1u);
        loop->advance(*c.periodMs);
        EXPECT_EQ(http->requestCount(), 2u);
    }
}

TEST_F(MessagePollingTest, SettingsWithoutAnIntervalPollEveryFiveSeconds) {
    auto parsed = detail::Settings::parse(Json{{"POLLING_ENABLED", true}});
    ASSERT_TRUE(parsed.value);
    ReconnectPolicy::connectOrPoll(parsed.value);
    loop->advance(4999);
    EXPECT_EQ(http->requestCount(), 0u);
    loop->advance(1);
    EXPECT_EQ(http->requestCount(), 1u);
    // Ten more seconds bring the polls at 10,000 and 15,000 ms, three in all.
    loop->advance(10'000);
    EXPECT_EQ(http->requestCount(), 3u);
}

TEST_F(MessagePollingTest, FirstPollStartsAfterTheLatestMessageElseTheLastPongElseTheWindowStart) {
    struct Case {
        const char* name;
        std::int64_t latestMessageId;
        std::int64_t lastPongTime;
        std::optional<std::string> id, sentAt;
    };
    // No virtual time passes between SetUp and the start of polling, so the window begins at the
    // loop's own start time.
    const std::int64_t start = platform::ManualEventLoop::kDefaultStartMs;
    // The first source that is not zero wins: id 57 is used although a pong time is set as well.
    // Times go out in whole seconds, so 1,700,000,000,250 ms becomes 1700000000.
    const std::vector<Case> cases{
        {"latest id", 57, 1'700'000'000'250, "57", std::nullopt},
        {"last pong", 0, 1'700'000'000'250, std::nullopt, "1700000000"},
        {"window start", 0, 0, std::nullopt, std::to_string(start / 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        detail::realtimeState().update([&](detail::RealtimeValues& v) {
            v.latestMessageId = c.latestMessageId;
            v.lastPongTime = c.lastPongTime;
        });
        pollBySettings();
        loop->advance(5000);
        ASSERT_EQ(http->requestCount(), 1u);
        const auto query = lastQuery();
        const auto at = [&](const char* key) -> std::optional<std::string> {
            auto it = query.find(key);
            // A missing item becomes nullopt, which keeps it apart from an item sent with an empty
            // value.
            return it == query.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        EXPECT_EQ(at("id"), c.id);
        EXPECT_EQ(at("sentAt"), c.sentAt);
        EXPECT_EQ(at("per_page"), "100");
        EXPECT_EQ(at("affix"), "append");
        EXPECT_EQ(at("polling"), "1");
        EXPECT_EQ(http->requests().back().method, "GET");
        EXPECT_NE(http->requests().back().url.find("/messages?"), std::string::npos);
    }
}

TEST_F(MessagePollingTest, DeliveredBatchMovesLaterPollsToTheMessageIdAndFailedPollsRepeat) {
    pollBySettings();
    // The queued answer serves one request only. The next poll gets the fixture's standard 200
    // with an empty list, and that counts as a delivered batch.
    http->enqueue(platform::HttpResponse{500, {}, R"({"error":{"code":"ERR","message":"down"}})", {}, ""});
    loop->advance(5000);
    EXPECT_TRUE(batches.empty());  // a failed poll delivers nothing
    const auto failed = lastQuery();
    ASSERT_EQ(failed.count("sentAt"), 1u);

    loop->advance(5000);  // the timer kept running and asks the same again
    EXPECT_EQ(lastQuery(), failed);
    ASSERT_EQ(batches.size(), 1u);

    // What the incoming dispatch does with a delivered batch.
    MessagePolling::polledBatchAccepted();
    // The fixture's hook catches the batch before the dispatch sees it, so both steps are made by
    // hand. Together they turn the query from a sentAt bound into id 120.
    MessagePolling::setLatestMessageId(120);
    loop->advance(5000);
    EXPECT_EQ(lastQuery().count("sentAt"), 0u);
    EXPECT_EQ(lastQuery().at("id"), "120");
}

TEST_F(MessagePollingTest, APollAnsweredAfterALogoutDeliversNothing) {
    pollBySettings();
    http->hold(true);
    loop->advance(5000);
    ASSERT_EQ(http->requestCount(), 1u);
    // Logout (and a new login that polls again) before the reply of the old session's poll.
    detail::endSession();
    ReconnectPolicy::stopTimers();
    http->hold(false);
    http->release();
    loop->runPending();
    EXPECT_TRUE(batches.empty());
}

TEST_F(MessagePollingTest, StartsBeforeTheLoopRunsLeaveOneTimerAndAStopInBetweenWins) {
    controller()->setIsAccidentalDisconnect(true);
    MessagePolling::startMessagePolling();
    MessagePolling::startMessagePolling();
    // Two timers would give two requests at 5000 ms.
    loop->advance(5000);
    EXPECT_EQ(http->requestCount(), 1u);

    ReconnectPolicy::stopTimers();
    MessagePolling::startMessagePolling();
    ReconnectPolicy::stopTimers();
    loop->advance(20'000);
    EXPECT_EQ(http->requestCount(), 1u);
    EXPECT_FALSE(pollingRuns());
}

TEST_F(MessagePollingTest, ZeroIntervalWaitsForTheLinkToBeGivenUp) {
    defaults().setInt(detail::SDKUserDefaults::KEY_POLLING_TIME, 0);
    MessagePolling::startMessagePolling();
    loop->advance(10'000);
    EXPECT_FALSE(pollingRuns());
    controller()->setIsAccidentalDisconnect(true);
    // Setting the flag is followed by a second start. With a stored zero, the start made before
    // the flag was set left no timer behind.
    MessagePolling::startMessagePolling();
    loop->runPending();
    EXPECT_TRUE(pollingRuns());
}

TEST_F(MessagePollingTest, PollsWithoutAStoredLoginSendNothingAndKeepTheTimer) {
    defaults().setString(detail::SDKUserDefaults::KEY_UID, std::nullopt);
    pollBySettings();
    // Three periods of 5000 ms go by, so the timer has fired without a login and must survive it.
    loop->advance(15'000);
    EXPECT_TRUE(http->requests().empty());
    EXPECT_TRUE(batches.empty());
    EXPECT_TRUE(pollingRuns());
}

// Host threads start and stop polling while the loop runs its timers on another thread.
TEST_F(MessagePollingTest, HostThreadsAndTheLoopShareTheValues) {
    controller()->setIsAccidentalDisconnect(true);
    std::atomic<bool> done{false};
    std::thread runner([&] {
        while (!done.load()) loop->advance(500);
    });
    // The last stop falls on 294 and the last realtimeAuthenticated on 297, so the starts from 298
    // to 300 may still be waiting when the loop ends. That is why timers are stopped once more
    // after the join, when this thread alone drives the loop.
    for (int i = 1; i <= 300; ++i) {
        MessagePolling::setLatestMessageId(i);
        MessagePolling::startMessagePolling();
        ReconnectPolicy::startRealtimeReconnectTimer();
        if (i % 7 == 0) ReconnectPolicy::stopTimers();
        if (i % 11 == 0) ReconnectPolicy::realtimeAuthenticated();
    }
    done = true;
    runner.join();
    ReconnectPolicy::stopTimers();
    loop->advance(60'000);
    EXPECT_FALSE(pollingRuns());
    EXPECT_FALSE(socketRetryRuns());
}

}  // namespace
}  // namespace palvero::testing
