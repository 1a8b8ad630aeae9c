// The fallback as a whole: polled batches through the incoming dispatch to the message delegate, and
// the service's auth answer after a 30-second retry ending the polling.
#include "ReconnectFixture.hpp"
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
        detail::PalveroSocketController::setIncomingTextHandler(nullptr);
        detail::MessagePolling::setPolledBatchHandler(nullptr);
        detail::delegates().message.set(texts);
    }
    std::shared_ptr<TextRecorder> texts = std::make_shared<TextRecorder>();
};

TEST_F(PollingFallbackTest, PolledMessagesReachTheDelegateUntilTheAuthAnswerEndsPolling) {
    auto link = connectAndOpen();
    link->emitText(R"({"deviceId":"res-1","type":"auth","body":{"status":"OK","code":"200"}})");
    loop->runPending();
    ASSERT_EQ(state().connectionStatus, Status::connected);
    drop(link);
    loop->advance(24'000);  // retries exhausted, polling and the 30-second retry running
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

}  // namespace
}  // namespace palvero::testing
