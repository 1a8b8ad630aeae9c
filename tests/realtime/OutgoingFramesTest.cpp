// The outgoing frames as the scripted client receives them.
#include <cmath>

#include "RealtimeFixture.hpp"
#include "config/ServiceValues.hpp"
#include "facade/Runtime.hpp"
#include "palvero/model/User.hpp"

namespace palvero::testing {
namespace {

using detail::PalveroSocketOutgoingDataController;
using detail::SDKUserDefaults;
using ReceiptType = MessageReceipt::ReceiptType;
using ReceiverType = PalveroTypes::ReceiverType;
using SubscriptionType = PalveroTypes::SubscriptionType;

// Sends frames through the outgoing helper and reads them back as JSON from the texts the fake
// client has recorded. SetUp stores the app id and uid before it connects, because the connected
// event already writes the auth frame from them. That frame stays at index 0 and is read by
// authFrame, while frames returns what a test has sent since. Values such as the subscription, the
// user and the stored ids are read at the time of sending, so a test changes them first and sends
// afterwards.
class OutgoingFramesTest : public RealtimeTest {
  protected:
    void SetUp() override {
        RealtimeTest::SetUp();
        storeChatHost();
        defaults().setString(SDKUserDefaults::KEY_APPID, "app-1");
        defaults().setString(SDKUserDefaults::KEY_UID, "me");
        client = connectAndOpen();
    }
    /// The frames written after the auth frame of the connected event.
    std::vector<Json> frames() const {
        std::vector<Json> out;
        auto texts = client->texts();
        // Starting at 1 leaves out the auth frame. A result with no elements therefore means that
        // the test's own calls wrote nothing.
        for (std::size_t i = 1; i < texts.size(); ++i) out.push_back(Json::parse(texts[i]));
        return out;
    }
    Json authFrame() const { return Json::parse(client->texts().at(0)); }
    // The helper is fetched from the shared controller on each call, since the fixture resets that
    // controller around every test.
    static PalveroSocketOutgoingDataController& out() { return *controller()->socketOutgoingHelper(); }

    std::shared_ptr<platform::FakeWebSocketClient> client;
};

TEST_F(OutgoingFramesTest, AuthFrameCarriesTheSubscriptionAndNoReceiver) {
    struct Case {
        SubscriptionType type;
        std::optional<std::vector<std::string>> roles;
        std::string subscription;
        std::optional<std::string> rolesText;
    };
    // Roles are joined with commas and go out for the roles subscription only. The friends case
    // sets "admin" and still expects no roles item, while the roles case without a list expects
    // the item with an empty text.
    const std::vector<Case> cases{
        {SubscriptionType::allUsers, std::nullopt, "ALL_USERS", std::nullopt},
        {SubscriptionType::friends, std::vector<std::string>{"admin"}, "FRIENDS", std::nullopt},
        {SubscriptionType::roles, std::vector<std::string>{"admin", "mod"}, "ROLES", "admin,mod"},
        {SubscriptionType::roles, std::nullopt, "ROLES", ""},
        {SubscriptionType::none, std::nullopt, "NONE", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subscription);
        detail::facadeState().update([&](detail::FacadeValues& v) {
            v.subscriptionType = c.type;
            v.presenceRoles = c.roles;
        });
        out().sendAuthData("tok");
        // Each case adds one auth frame to the same link, so the newest frame is the one to look
        // at.
        const Json f = frames().back();
        EXPECT_EQ(f["appId"], "app-1");
        EXPECT_EQ(f["type"], "auth");
        EXPECT_FALSE(f.contains("sender"));
        EXPECT_FALSE(f.contains("receiver"));
        EXPECT_FALSE(f.contains("receiverType"));
        EXPECT_EQ(f["body"]["auth"], "tok");
        EXPECT_EQ(f["body"]["sender"], "me");
        EXPECT_EQ(f["body"]["presenceSubscription"], c.subscription);
        EXPECT_EQ(f["body"]["deviceId"], f["deviceId"]);
        if (c.rolesText) {
            EXPECT_EQ(f["body"]["roles"], *c.rolesText);
        } else {
            EXPECT_FALSE(f["body"].contains("roles"));
        }
    }
    // The closing quote ties the search to the token as it ends a JSON string; "tok" alone would
    // also match a word like "token".
    EXPECT_FALSE(anyLogContains("tok\""));
}

TEST_F(OutgoingFramesTest, ReceiptsTypingAndTransientMessages) {
    auto me = std::make_shared<User>();
    me->setUid("me");
    me->setName("Me");
    // The lambda holds its own shared pointer, so the user lives as long as the hook, which
    // TearDown clears.
    detail::Runtime::Testing::setLoggedInUser([me] { return me; });

    out().sendReceipt(ReceiptType::delivered, "42", "friend", ReceiverType::user, "friend");
    out().sendReceipt(ReceiptType::read, "43", "g1", ReceiverType::group, "");
    // The flag tells whether typing has ended: false gives "started" and true gives "ended".
    out().sendTypingIndicator(false, "friend", ReceiverType::user, Json::object());
    out().sendTypingIndicator(true, "g1", ReceiverType::group, Json{{"k", 1}});
    out().sendTransientMessage(Json::object(), "friend", ReceiverType::user);
    auto f = frames();
    // A fatal check, because the lines below index f up to 4.
    ASSERT_EQ(f.size(), 5u);

    for (const auto& frame : f) {
        EXPECT_EQ(frame["appId"], "app-1");
        EXPECT_EQ(frame["sender"], "me");
        EXPECT_EQ(frame["deviceId"], authFrame()["deviceId"]);  // one device id for every frame
        EXPECT_EQ(frame["body"]["user"]["uid"], "me");
    }
    EXPECT_EQ(f[0]["type"], "receipts");
    EXPECT_EQ(f[0]["receiverType"], "user");
    EXPECT_EQ(f[0]["body"]["action"], "delivered");
    // The delivered receipt was given "friend" as the message's sender and leaves it out. The read
    // receipt keeps the item even when it is empty.
    EXPECT_FALSE(f[0]["body"].contains("messageSender"));
    EXPECT_EQ(f[0]["body"]["messageId"], "42");
    EXPECT_TRUE(f[0]["body"]["timestamp"].is_number_integer());
    // The clock follows the loop and no virtual time has passed since the send, so the two values
    // are equal.
    EXPECT_EQ(f[0]["body"]["timestamp"], loop->now());

    EXPECT_EQ(f[1]["receiverType"], "group");
    EXPECT_EQ(f[1]["receiver"], "g1");
    EXPECT_EQ(f[1]["body"]["action"], "read");
    EXPECT_EQ(f[1]["body"]["messageSender"], "");

    EXPECT_EQ(f[2]["type"], "typing_indicator");
    EXPECT_EQ(f[2]["body"]["action"], "started");
    EXPECT_FALSE(f[2]["body"].contains("metadata"));  // empty metadata is left out
    EXPECT_EQ(f[3]["body"]["action"], "ended");
    EXPECT_EQ(f[3]["body"]["metadata"], (Json{{"k", 1}}));

    EXPECT_EQ(f[4]["type"], "transient_message");
    EXPECT_EQ(f[4]["body"]["data"], Json::object());
    loop->runPending();  // write completions run on the loop
    EXPECT_TRUE(logged("data send through socket successfully"));
}

TEST_F(OutgoingFramesTest, MissingValuesAreSentEmpty) {
    // The auth frame has already gone out with both values, so removing them now affects only the
    // next frame.
    defaults().remove(SDKUserDefaults::KEY_APPID);
    defaults().remove(SDKUserDefaults::KEY_UID);
    out().sendTransientMessage(Json{{"x", 1}}, "friend", ReceiverType::user);
    const Json f = frames().at(0);
    EXPECT_EQ(f["appId"], "");
    EXPECT_EQ(f["sender"], "");
    EXPECT_EQ(f["body"]["user"], Json::object());  // no logged-in user anywhere
}

TEST_F(OutgoingFramesTest, TheFirstFrameMakesTheDeviceIdAndLaterFramesKeepIt) {
    const std::string id = authFrame()["deviceId"];
    EXPECT_FALSE(id.empty());
    // This fixture sets no resource id beforehand, so the id in the frame was made on the first
    // send and kept in the facade state.
    EXPECT_EQ(detail::facadeState().read([](const detail::FacadeValues& v) { return v.resourceId; }), id);
    out().sendTypingIndicator(false, "friend", ReceiverType::user, std::nullopt);
    EXPECT_EQ(frames().at(0)["deviceId"], id);
}

TEST_F(OutgoingFramesTest, ValuesTheWriterCannotEncodeAreNotSent) {
    // JSON has no form for NaN, and the two bytes in the next call are not valid UTF-8. The later
    // calls fail for another reason: a bare text and a bare number are not objects.
    out().sendTransientMessage(Json{{"n", std::nan("")}}, "friend", ReceiverType::user);
    out().sendTransientMessage(Json{{"s", std::string("\xff\xfe")}}, "friend", ReceiverType::user);
    bool ran = false;
    controller()->sendToWebSocket(Json("just a text"), [&] { ran = true; });
    controller()->sendPingToWebSocket(Json(42), [&] { ran = true; });
    // Completions run on the loop, so only after this does an unset flag prove that none was
    // posted.
    loop->runPending();
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(client->pings().empty());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(anyLogContains("[WEBSOCKET] Value is not a valid JSON object.\n "));
    EXPECT_TRUE(anyLogContains("[WEBSOCKET] Error serializing JSON:\n"));
    EXPECT_TRUE(anyLogContains("[sendPingToWebSocket] Value is not a valid JSON object.\n "));
}

TEST_F(OutgoingFramesTest, WriteCompletionRunsOnceTheFrameIsWritten) {
    // With automatic completion off, a sent frame stays unfinished until completeWrites. The first
    // run of the loop shows that sending alone does not trigger the callback.
    client->setAutoComplete(false);
    bool ran = false;
    controller()->sendToWebSocket(Json{{"a", 1}}, [&] { ran = true; });
    loop->runPending();
    EXPECT_FALSE(ran);
    client->completeWrites();
    loop->runPending();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace palvero::testing
