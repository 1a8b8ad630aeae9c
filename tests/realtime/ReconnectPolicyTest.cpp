// The reconnect policy in virtual time: 2-second retries within the window, the fallback to polling
// with one throttled notice, the realtime-only retry, the 30-second socket retry and the auth answer.
#include <thread>

#include "ReconnectFixture.hpp"
#include "config/Settings.hpp"

namespace palvero::testing {
namespace {

using detail::MessagePolling;
using detail::ReconnectPolicy;

TEST_F(ReconnectTest, DropRetriesEveryTwoSecondsUntilTheAttemptsRunOutThenPollsAndRetriesEvery30Seconds) {
    auto link = authenticatedLink();
    const std::int64_t dropAt = loop->now();
    drop(link);
    EXPECT_EQ(state().reconnectAttempts, 1);
    EXPECT_EQ(clients(), 1u);  // after an accepted login a drop does not reconnect at once

    loop->advance(1999);
    EXPECT_EQ(clients(), 1u);
    loop->advance(1);  // the first tick opens the window and retries
    EXPECT_EQ(state().reconnectStartTime, dropAt + 2000);
    EXPECT_EQ(clients(), 2u);
    EXPECT_EQ(state().reconnectAttempts, 1);  // counted when it fails
    EXPECT_EQ(state().connectionStatus, Status::connecting);

    // Each retry is refused: ten retries in all (at +2 s ... +20 s), each counted once; the tick that
    // finds 11 attempts falls back.
    const auto madeAt = runFailingConnects(19'000);
    EXPECT_EQ(madeAt, (std::vector<std::int64_t>{0, 2000, 4000, 6000, 8000, 10'000, 12'000, 14'000, 16'000,
                                                 18'000}));
    EXPECT_EQ(state().reconnectAttempts, 11);
    EXPECT_FALSE(pollingRuns());
    loop->advance(1000);
    EXPECT_EQ(clients(), 11u);
    EXPECT_EQ(state().connectionStatus, Status::featureThrottled);
    EXPECT_EQ(recorder->throttled, 1);
    EXPECT_TRUE(controller()->isAccidentalDisconnect());
    EXPECT_TRUE(pollingRuns());
    EXPECT_FALSE(socketRetryRuns());  // waits for a tick that finds the polling timer running
    EXPECT_TRUE(logged("Starting message polling"));

    loop->advance(2000);
    EXPECT_TRUE(socketRetryRuns());
    EXPECT_TRUE(logged("here real time Reconnect timer is starting"));
    EXPECT_TRUE(http->requests().empty());

    loop->advance(3000);  // first poll one period after the polling timer started
    ASSERT_EQ(http->requestCount(), 1u);
    const auto query = lastQuery();
    EXPECT_EQ(query.at("per_page"), "100");
    EXPECT_EQ(query.at("affix"), "append");
    EXPECT_EQ(query.at("polling"), "1");
    EXPECT_EQ(query.at("sentAt"), std::to_string((dropAt + 2000) / 1000));
    EXPECT_EQ(query.count("id"), 0u);
    EXPECT_EQ(query.count("missedMessages"), 0u);
    EXPECT_EQ(batches, std::vector<std::string>{R"({"data":[]})"});

    loop->advance(26'999);  // no more 2-second retries; the socket retry is due 30 s after it started
    EXPECT_EQ(clients(), 11u);
    EXPECT_EQ(recorder->throttled, 1);
    EXPECT_EQ(http->requestCount(), 6u);
    loop->advance(1);
    EXPECT_EQ(clients(), 12u);
    EXPECT_EQ(state().reconnectAttempts, 11);  // the 30-second retry counts nothing until it fails
    EXPECT_TRUE(logged("here trying to reconnect to ws via star serivices"));
}

// A logged-in user's first connect refused at once (a service that is down): the attempts are two
// seconds apart, at most ten retries within 30 s, then polling and the 30-second retry. Connects that
// fail slowly (a connect timeout) are each awaited: a retry never replaces a connect in flight, and
// the window running out before the attempts still leads to the 30-second retry.
TEST_F(ReconnectTest, AFailedConnectIsCountedOnceAndRetriedAsThePolicySays) {
    struct Case {
        const char* name;
        std::int64_t failAfterMs;
        std::vector<std::int64_t> madeAt;
        std::int64_t attempts;
    };
    const std::vector<Case> cases{
        {"refused at once", 0, {0, 2000, 4000, 6000, 8000, 10'000, 12'000, 14'000, 16'000, 18'000, 20'000, 54'000}, 12},
        {"timing out after 5 s", 5000, {0, 7000, 13'000, 19'000, 25'000, 31'000, 37'000, 71'000}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        controller()->connect();
        const auto madeAt = runFailingConnects(c.madeAt.back() + 100, c.failAfterMs);
        EXPECT_EQ(madeAt, c.madeAt);
        EXPECT_EQ(state().reconnectAttempts, c.attempts);
        EXPECT_TRUE(pollingRuns());
        EXPECT_TRUE(socketRetryRuns());
        EXPECT_EQ(recorder->throttled, 1);
    }
}

TEST_F(ReconnectTest, DeniedFallbackLeavesOnlyThe30SecondRetry) {
    detail::facadeState().update([](detail::FacadeValues& v) { v.denyFallBackToPolling = true; });
    auto link = authenticatedLink();
    drop(link);
    runFailingConnects(22'000);  // ten refused retries, then the window is over
    EXPECT_EQ(clients(), 11u);
    EXPECT_TRUE(socketRetryRuns());
    EXPECT_FALSE(pollingRuns());
    EXPECT_EQ(state().connectionStatus, Status::connecting);
    EXPECT_EQ(recorder->throttled, 0);
    EXPECT_FALSE(controller()->isAccidentalDisconnect());

    loop->advance(29'999);
    EXPECT_EQ(clients(), 11u);
    loop->advance(1);
    EXPECT_EQ(clients(), 12u);
    loop->advance(30'000);
    EXPECT_EQ(clients(), 13u);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(ReconnectTest, OneTickDecidesByAttemptsAndWindow) {
    struct Case {
        const char* name;
        std::int64_t attempts;
        std::optional<std::int64_t> startAgoMs;  // none: no start recorded
        bool startIsZero;                        // the 0 an auth answer leaves
        bool retries;
    };
    const std::vector<Case> cases{
        {"ten attempts, 30000 ms elapsed", 10, 30'000, false, true},
        {"ten attempts, 30001 ms elapsed", 10, 30'001, false, false},
        {"eleven attempts at the start", 11, 0, false, false},
        {"first attempt opens the window", 1, std::nullopt, false, true},
        {"first attempt after an auth answer", 1, std::nullopt, true, true},
        {"later attempt after an auth answer", 2, std::nullopt, true, false},
        {"later attempt with no window opened", 3, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setRegistered(true);
        const std::int64_t now = loop->now();
        detail::realtimeState().update([&](detail::RealtimeValues& v) {
            v.connectionStatus = Status::connecting;
            v.reconnectAttempts = c.attempts;
            if (c.startIsZero) v.reconnectStartTime = 0;
            if (c.startAgoMs) v.reconnectStartTime = now - *c.startAgoMs;
        });
        ReconnectPolicy::tryToReconnectInitiated();
        loop->advance(2000);
        if (c.retries) {
            EXPECT_EQ(clients(), 1u);
            EXPECT_EQ(state().reconnectAttempts, c.attempts);  // the retry counts when it fails
            EXPECT_FALSE(pollingRuns());
            EXPECT_EQ(recorder->throttled, 0);
        } else {
            EXPECT_EQ(clients(), 0u);
            EXPECT_TRUE(pollingRuns());
            EXPECT_EQ(state().connectionStatus, Status::featureThrottled);
            EXPECT_EQ(recorder->throttled, 1);
        }
    }
}

TEST_F(ReconnectTest, ConnectedStatusEndsTheTick) {
    detail::realtimeState().update([](detail::RealtimeValues& v) {
        v.connectionStatus = Status::connected;
        v.reconnectAttempts = 20;
    });
    ReconnectPolicy::tryToReconnectInitiated();
    loop->advance(10'000);
    EXPECT_EQ(clients(), 0u);
    EXPECT_FALSE(pollingRuns());
    EXPECT_FALSE(state().reconnectStartTime.has_value());
    EXPECT_TRUE(logged("here reached inside tryToReconnectInitiated"));
}

TEST_F(ReconnectTest, AuthAnswerAfterA30SecondRetryStopsPollingAndStartsTheCountAgain) {
    auto link = authenticatedLink();
    drop(link);
    runFailingConnects(53'900);  // refused retries, fallback, and the first 30-second retry
    loop->advance(100);
    ASSERT_EQ(clients(), 12u);
    factory->last()->emitConnected();
    loop->runPending();
    acceptAuth();
    EXPECT_EQ(state().reconnectAttempts, 0);
    EXPECT_EQ(state().reconnectStartTime, 0);
    EXPECT_FALSE(pollingRuns());
    EXPECT_FALSE(socketRetryRuns());

    const auto polls = http->requestCount();
    loop->advance(120'000);
    EXPECT_EQ(http->requestCount(), polls);
    EXPECT_EQ(clients(), 12u);

    // The next drop opens a new window and retries again.
    const std::int64_t dropAt = loop->now();
    drop(factory->last());
    EXPECT_EQ(state().reconnectAttempts, 1);
    loop->advance(2000);
    EXPECT_EQ(state().reconnectStartTime, dropAt + 2000);
    EXPECT_EQ(clients(), 13u);
    EXPECT_EQ(state().reconnectAttempts, 1);
}

TEST_F(ReconnectTest, ARetryThatConnectsStartsTheCountAgain) {
    auto link = authenticatedLink();
    drop(link);
    loop->advance(3000);  // the tick at +2 s retried; that connect is in flight
    factory->last()->emitConnected();
    loop->runPending();
    acceptAuth();
    loop->advance(1000);
    EXPECT_EQ(state().reconnectAttempts, 0);
    EXPECT_EQ(clients(), 2u);

    // So the next drop starts a fresh window instead of finding a window long over.
    drop(factory->last());
    loop->advance(2000);
    EXPECT_FALSE(pollingRuns());
    EXPECT_EQ(recorder->throttled, 0);
}

TEST_F(ReconnectTest, StoppingTheTimersEndsPollingRetriesAndTicks) {
    auto link = authenticatedLink();
    drop(link);
    runFailingConnects(24'000);
    ASSERT_TRUE(pollingRuns());
    ASSERT_TRUE(socketRetryRuns());
    ReconnectPolicy::stopTimers();
    {
        std::lock_guard lock(logMutex);
        debugLines.clear();
    }
    const auto polls = http->requestCount();
    const auto made = clients();
    loop->advance(120'000);
    EXPECT_EQ(http->requestCount(), polls);
    EXPECT_EQ(clients(), made);
    EXPECT_FALSE(anyLogContains("tryToReconnectInitiated"));
}

TEST_F(ReconnectTest, ConnectOrPollWithoutSettingsDoesNothingAndWithRealtimeConnects) {
    detail::facadeState().update([](detail::FacadeValues& v) { v.pollingEnabled = true; });
    ReconnectPolicy::connectOrPoll(nullptr);
    loop->advance(10'000);
    EXPECT_EQ(clients(), 0u);
    EXPECT_FALSE(pollingRuns());
    EXPECT_EQ(recorder->throttled, 0);
    EXPECT_TRUE(http->requests().empty());

    detail::facadeState().update([](detail::FacadeValues& v) { v.pollingEnabled = false; });
    ReconnectPolicy::connectOrPoll(std::make_shared<detail::Settings>());
    EXPECT_EQ(clients(), 1u);
    EXPECT_EQ(state().connectionStatus, Status::connecting);
    loop->advance(10'000);
    EXPECT_FALSE(pollingRuns());
    EXPECT_EQ(recorder->throttled, 0);
}

}  // namespace
}  // namespace palvero::testing
