// What the connection delegate hears from the socket controller.
#include "RealtimeFixture.hpp"
#include "config/DelegateRegistry.hpp"
#include "palvero/config/Delegates.hpp"

namespace palvero::testing {
namespace {

using Status = PalveroTypes::ConnectionStatus;

// Writes the notices down in order, so comparing the whole list also catches a notice that is
// missing, doubled or out of place.
class RecordingConnectionDelegate : public PalveroConnectionDelegate {
  public:
    void connecting() override { heard.push_back("connecting"); }
    void connected() override { heard.push_back("connected"); }
    void disconnected() override { heard.push_back("disconnected"); }
    void onfeatureThrottled() override { heard.push_back("onfeatureThrottled"); }
    std::vector<std::string> heard;
};

class ConnectionDelegateTest : public RealtimeTest {
  protected:
    void SetUp() override {
        RealtimeTest::SetUp();
        // The registry holds the delegate weakly, so the fixture's member is what keeps it alive
        // during a test.
        detail::delegates().connection.set(delegate);
        storeChatHost();
    }
    std::shared_ptr<RecordingConnectionDelegate> delegate = std::make_shared<RecordingConnectionDelegate>();
};

TEST_F(ConnectionDelegateTest, ConnectingOnConnectAndDisconnectedOnceForADropOfAConnectedLink) {
    controller()->connect();
    EXPECT_EQ(delegate->heard, std::vector<std::string>{"connecting"});
    auto client = factory->last();
    client->emitConnected();
    loop->runPending();
    // The connected notice belongs to the auth answer; the connected event sends none.
    EXPECT_EQ(delegate->heard, std::vector<std::string>{"connecting"});
    // Set by hand, as no auth answer arrives in this test. A drop is reported only for a link
    // whose status had reached connected.
    detail::realtimeState().update([](detail::RealtimeValues& v) { v.connectionStatus = Status::connected; });
    controller()->setShouldLogout(true);
    // The one link reports two endings, disconnected and then cancelled, yet the delegate must
    // hear of the loss once.
    client->emitDisconnected("gone", 1006);
    client->emitCancelled();
    loop->runPending();
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"connecting", "disconnected"}));
}

TEST_F(ConnectionDelegateTest, DropWhileConnectingIsNotReported) {
    controller()->connect();
    controller()->setShouldLogout(true);
    // The status is still connecting, so there was no connection the delegate could have lost.
    factory->last()->emitDisconnected("refused", 1006);
    loop->runPending();
    EXPECT_EQ(delegate->heard, std::vector<std::string>{"connecting"});
}

TEST_F(ConnectionDelegateTest, ADelegateTheHostAppDroppedHearsNothing) {
    std::weak_ptr<RecordingConnectionDelegate> weak = delegate;
    // Frees the object while the registry still has its slot, so the next notice finds an expired
    // reference and must pass over it.
    delegate.reset();
    EXPECT_TRUE(weak.expired());  // the slot holds it weakly
    controller()->connect();
    // Connecting goes on as usual without a listener.
    EXPECT_EQ(state().connectionStatus, Status::connecting);
}

// A delegate that calls back into the library from its notice: no lock may be held meanwhile.
class ReentrantDelegate : public PalveroConnectionDelegate {
  public:
    // Runs inside controller()->connect(). The three calls go back to the controller and the
    // shared state, so a lock that connect() held across the notice could block them for good.
    void connecting() override {
        sawConnected = detail::PalveroSocketController::shared()->isConnected();
        status = detail::realtimeState().snapshot().connectionStatus;
        detail::PalveroSocketController::shared()->disconnect();
    }
    // Starts as true, so finding false afterwards proves that the notice came and the controller
    // answered.
    bool sawConnected = true;
    std::optional<Status> status;
};

TEST_F(ConnectionDelegateTest, TheDelegateMayCallBackIntoTheLibrary) {
    auto reentrant = std::make_shared<ReentrantDelegate>();
    detail::delegates().connection.set(reentrant);
    controller()->connect();
    EXPECT_FALSE(reentrant->sawConnected);
    EXPECT_EQ(reentrant->status, Status::connecting);  // the status is set before the notice
    // The disconnect made from inside the notice reached the client that connect() had created,
    // once and with 1000, the code for a normal closure.
    EXPECT_EQ(factory->last()->disconnectCodes(), std::vector<std::uint16_t>{1000});
}

}  // namespace
}  // namespace palvero::testing
