// The fallback as a whole: polled batches through the incoming dispatch to the message delegate, and
// the service's auth answer after a 30-second retry ending the polling.
#include "ReconnectFixture.hpp"
#include "facade/Runtime.hpp"
#include "palvero/model/TextMessage.hpp"

namespace palvero::testing {
namespace {

class TextRecorder : public PalveroMessageDelegate {
  public:
    void onTextMessageReceived(const std::shared_ptr<TextMessage>& message) override {
        ids.push_back(message->id());
    }
    std::vector<std::int64_t> ids;
};

std::string textMessage(int id) {
    return R"({"id":")" + std::to_string(id) +
           R"(","category":"message","type":"text","receiverType":"user","receiver":"u1","sender":"u2",
              "data":{"text":"hi","resource":"other-device",
              "entities":{"sender":{"entityType":"user","entity":{"uid":"u2","name":"U2"}}}}})";
}

class PollingFallbackTest : public ReconnectTest {
  protected:
    void SetUp() override {
        ReconnectTest::SetUp();
        // Frames and batches go the library's own way: the incoming dispatch.
        detail::Runtime::Testing::setIncomingText(nullptr);
        detail::Runtime::Testing::setPolledBatch(nullptr);
        detail::delegates().message.set(texts);
    }
    std::shared_ptr<TextRecorder> texts = std::make_shared<TextRecorder>();

    /// Drops an accepted link and lets the retries run out: polling and the 30-second retry run.
    std::shared_ptr<platform::FakeWebSocketClient> fallBackToPolling() {
        auto link = connectAndOpen();
        link->emitText(R"({"deviceId":"res-1","type":"auth","body":{"status":"OK","code":"200"}})");
        loop->runPending();
        drop(link);
        runFailingConnects(24'000);  // each retry refused
        EXPECT_TRUE(pollingRuns());
        EXPECT_TRUE(socketRetryRuns());
        return link;
    }
    static platform::HttpResponse batch(const std::vector<std::string>& elements) {
        std::string body = R"({"data":[)";
        for (std::size_t i = 0; i < elements.size(); ++i) body += (i ? "," : "") + elements[i];
        return platform::HttpResponse{200, {}, body + "]}", {}, ""};
    }
};

// A message the factory cannot build: a category it does not know.
std::string unreadableMessage(int id) {
    return R"({"id":")" + std::to_string(id) + R"(","category":"no-such-category","type":"text"})";
}

TEST_F(PollingFallbackTest, PolledMessagesReachTheDelegateUntilTheAuthAnswerEndsPolling) {
    auto link = connectAndOpen();
    link->emitText(R"({"deviceId":"res-1","type":"auth","body":{"status":"OK","code":"200"}})");
    loop->runPending();
    ASSERT_EQ(state().connectionStatus, Status::connected);
    drop(link);
    runFailingConnects(24'000);  // refused retries exhausted, polling and the 30-second retry running
    ASSERT_TRUE(pollingRuns());
    ASSERT_TRUE(socketRetryRuns());

    http->enqueue(platform::HttpResponse{
        200, {}, R"({"data":[)" + textMessage(41) + "," + textMessage(42) + "]}", {}, ""});
    loop->advance(3000);  // first poll, with the window's start as its lower bound
    ASSERT_EQ(http->requestCount(), 1u);
    EXPECT_EQ(lastQuery().count("sentAt"), 1u);
    loop->advance(100);  // the pause between the two messages runs on the loop
    EXPECT_EQ(texts->ids, (std::vector<std::int64_t>{41, 42}));
    EXPECT_EQ(state().latestMessageId, 42);
    EXPECT_EQ(state().initTimeMillis, 0);

    loop->advance(4900);
    ASSERT_EQ(http->requestCount(), 2u);
    EXPECT_EQ(lastQuery().count("sentAt"), 0u);
    EXPECT_EQ(lastQuery().at("id"), "42");

    // The 30-second retry opens a link and the service accepts the login again.
    loop->advance(22'000);
    auto back = factory->last();
    ASSERT_NE(back, link);
    back->emitConnected();
    back->emitText(R"({"deviceId":"res-1","type":"auth","body":{"status":"OK","code":"200"}})");
    loop->runPending();
    EXPECT_EQ(state().connectionStatus, Status::connected);
    EXPECT_EQ(state().reconnectAttempts, 0);
    EXPECT_EQ(state().reconnectStartTime, 0);
    EXPECT_FALSE(pollingRuns());
    EXPECT_FALSE(socketRetryRuns());
    EXPECT_FALSE(controller()->isAccidentalDisconnect());
    const auto polls = http->requestCount();
    loop->advance(60'000);
    EXPECT_EQ(http->requestCount(), polls);
}

TEST_F(PollingFallbackTest, AnUnreadableMessageIsSkippedAndLaterPollsStartPastIt) {
    fallBackToPolling();
    http->enqueue(batch({textMessage(41), unreadableMessage(42), textMessage(43)}));
    http->enqueue(batch({textMessage(44), unreadableMessage(45)}));
    loop->advance(3000);  // first poll
    loop->advance(100);
    EXPECT_EQ(texts->ids, (std::vector<std::int64_t>{41, 43}));
    EXPECT_TRUE(anyLogContains("a polled message cannot be read and is skipped"));

    loop->advance(5000);  // second poll: the unreadable last one moves the start point too
    ASSERT_EQ(http->requestCount(), 2u);
    EXPECT_EQ(lastQuery().at("id"), "43");
    loop->advance(100);
    EXPECT_EQ(texts->ids, (std::vector<std::int64_t>{41, 43, 44}));
    EXPECT_EQ(state().latestMessageId, 45);
    loop->advance(5000);
    ASSERT_EQ(http->requestCount(), 3u);
    EXPECT_EQ(lastQuery().at("id"), "45");
}

TEST_F(PollingFallbackTest, ALoggedInUserWhoseLinkNeverOpensGetsItsMessagesByPolling) {
    setRegistered(false);  // the realtime login was never accepted
    controller()->connect();
    factory->last()->emitError(std::string("refused"));
    loop->runPending();
    // Every retry fails as the first connect did, until the retries run out.
    for (int step = 0; step < 15 && !pollingRuns(); ++step) {
        const auto made = factory->clients().size();
        loop->advance(2000);
        if (factory->clients().size() > made) {
            factory->last()->emitError(std::string("refused"));
            loop->runPending();
        }
    }
    ASSERT_TRUE(pollingRuns());
    EXPECT_EQ(state().connectionStatus, Status::featureThrottled);
    EXPECT_EQ(recorder->throttled, 1);
    http->enqueue(batch({textMessage(41)}));
    loop->advance(5000 + 100);
    EXPECT_EQ(texts->ids, (std::vector<std::int64_t>{41}));
}

TEST_F(PollingFallbackTest, OnePollAtATime) {
    fallBackToPolling();
    http->hold(true);  // the service answers slower than the polling period
    loop->advance(3000);
    ASSERT_EQ(http->requestCount(), 1u);
    loop->advance(15'000);
    EXPECT_EQ(http->requestCount(), 1u);
    http->enqueue(batch({textMessage(41)}));
    http->hold(false);
    http->release();
    loop->runPending();
    EXPECT_EQ(texts->ids, (std::vector<std::int64_t>{41}));
    loop->advance(5000);
    ASSERT_EQ(http->requestCount(), 2u);
    EXPECT_EQ(lastQuery().at("id"), "41");
}

TEST_F(PollingFallbackTest, TheThrottledNoticeComesOncePerThrottledPeriod) {
    fallBackToPolling();
    ASSERT_EQ(recorder->throttled, 1);
    // Every 30-second retry fails: the status goes back to throttled, the delegate hears nothing more.
    for (int retry = 0; retry < 3; ++retry) {
        loop->advance(30'000);
        auto link = factory->last();
        link->emitError(std::string("refused"));
        loop->runPending();
        loop->advance(2000);
        EXPECT_EQ(state().connectionStatus, Status::featureThrottled);
    }
    EXPECT_EQ(recorder->throttled, 1);

    // A realtime login accepted again ends the period; the next fallback is told again.
    loop->advance(30'000);
    auto back = factory->last();
    back->emitConnected();
    back->emitText(R"({"deviceId":"res-1","type":"auth","body":{"status":"OK","code":"200"}})");
    loop->runPending();
    ASSERT_EQ(state().connectionStatus, Status::connected);
    drop(back);
    runFailingConnects(24'000);
    EXPECT_EQ(recorder->throttled, 2);
}

}  // namespace
}  // namespace palvero::testing
