// Receipts, typing and transient messages: the mode gate, the connection test and the receipt's receiver.
#include "FacadeFixture.hpp"
#include "facade/SessionSteps.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/TransientMessage.hpp"
#include "palvero/model/TypingIndicator.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;
using RT = Palvero::ReceiverType;

// Drives the facade's static receipt, typing and transient calls against a fake web socket and
// checks which text frames come out. The fixture stores a chat host, a port and a logged-in user;
// connect() then opens the shared controller's socket, reports it connected and runs the pending
// loop work. The tests send through the facade and read the frames back from that client, mostly
// through sent(). A test that wants frames has to call connect() first, since a socket that is
// still connecting gets none.
class RealtimeSendsTest : public FacadeTest {
  protected:
    void SetUp() override {
        FacadeTest::SetUp();
        defaults().setString(SDKUserDefaults::chat_host, "chat.palvero.test");
        defaults().setString(SDKUserDefaults::chat_wss_port, "443");
        auto me = std::make_shared<User>("me", "Me");
        detail::sessionState().setCachedLoggedInUser(me);
    }
    std::shared_ptr<platform::FakeWebSocketClient> connect() {
        controller()->connect();
        auto client = sockets->last();
        client->emitConnected();
        loop->runPending();
        return client;
    }
    // The frames written after the auth frame.
    static std::vector<Json> sent(const std::shared_ptr<platform::FakeWebSocketClient>& client) {
        std::vector<Json> frames;
        for (const auto& t : client->texts()) {
            auto j = Json::parse(t);
            if (j["type"] != "auth") frames.push_back(j);
        }
        return frames;
    }
    // Both overloads of each receipt are used, by message and by plain ids, plus typing start,
    // typing end and one transient message. A call added here also changes the 7s in the mode
    // table.
    static void sendAllSeven() {
        auto message = std::make_shared<TextMessage>("b", "hi", RT::user);
        message->setId(5);
        message->setSenderUid("b");
        Palvero::markAsRead(message);
        Palvero::markAsRead(6, "b", RT::user, "b");
        Palvero::markAsDelivered(message);
        Palvero::markAsDelivered(7, "b", RT::user, "b");
        Palvero::startTyping(std::make_shared<TypingIndicator>("b", RT::user));
        Palvero::endTyping(std::make_shared<TypingIndicator>("b", RT::user));
        Palvero::sendTransientMessage(std::make_shared<TransientMessage>("b", RT::user, Json{{"live", 1}}));
    }
};

TEST_F(RealtimeSendsTest, TheStoredModeDecidesWhetherAnythingIsSent) {
    struct Case {
        std::optional<std::string> mode;
        std::size_t frames;
    };
    // A missing mode behaves like DEFAULT, which matches in either case. The other modes drop all
    // seven frames, receipts included, not just the transient message.
    const Case cases[] = {{std::nullopt, 7}, {"DEFAULT", 7},           {"default", 7},
                          {"", 0},           {"LIMITED_TRANSIENT", 0}, {"NO_TRANSIENT", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.value_or("<none>"));
        defaults().setString(SDKUserDefaults::KEY_MODE, c.mode);
        auto client = connect();
        sendAllSeven();
        EXPECT_EQ(sent(client).size(), c.frames);
        // sent() counts all that a client has recorded, so each case needs a client of its own:
        // one carried over from the first case would already hold 7 frames.
        detail::PalveroSocketController::resetShared();
    }
}

TEST_F(RealtimeSendsTest, NothingIsSentWithoutAConnectedSocket) {
    controller()->connect();  // connecting, not connected
    auto client = sockets->last();
    sendAllSeven();
    // Read straight from the client, not through sent(), so that an auth frame would fail the test
    // too.
    EXPECT_TRUE(client->texts().empty());
}

TEST_F(RealtimeSendsTest, AReceiptGoesToTheOtherPartyOrTheGroup) {
    auto client = connect();
    auto fromB = std::make_shared<TextMessage>("me", "hi", RT::user);
    fromB->setId(1);
    fromB->setSenderUid("b");
    fromB->setSender(std::make_shared<User>("b", "B"));
    auto toB = std::make_shared<TextMessage>("b", "hi", RT::user);
    toB->setId(2);
    toB->setSenderUid("me");
    toB->setSender(std::make_shared<User>("me", "Me"));
    auto toGroup = std::make_shared<TextMessage>("g1", "hi", RT::group);
    toGroup->setId(3);
    toGroup->setSenderUid("b");
    // The receiver depends on who wrote the message: fromB is addressed to "me", so its receipt
    // goes to the sender "b"; toB was written by "me", so it stays with "b"; toGroup goes to "g1"
    // although "b" sent it.
    Palvero::markAsRead(fromB);
    Palvero::markAsRead(toB);
    Palvero::markAsRead(toGroup);
    // With plain ids the number 42 is sent as the string "42", and the delivered frame has no
    // messageSender even though "b" is passed last.
    Palvero::markAsDelivered(42, "b", RT::user, "b");

    auto frames = sent(client);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0]["receiver"], "b");
    EXPECT_EQ(frames[0]["body"]["messageSender"], "b");
    EXPECT_EQ(frames[1]["receiver"], "b");
    EXPECT_EQ(frames[1]["body"]["messageSender"], "me");
    EXPECT_EQ(frames[2]["receiver"], "g1");
    EXPECT_EQ(frames[2]["receiverType"], "group");
    EXPECT_EQ(frames[3]["body"]["messageId"], "42");
    EXPECT_EQ(frames[3]["body"]["action"], "delivered");
    EXPECT_FALSE(frames[3]["body"].contains("messageSender"));
    // The frames name the logged-in user the facade holds.
    EXPECT_EQ(frames[0]["body"]["user"]["uid"], "me");
}

}  // namespace
}  // namespace palvero::testing
