// Incoming frames on the manual loop through the scripted socket: which delegate method each kind of
// frame reaches, the frames that are dropped, the auth answer, the message dispatch and polled batches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IncomingRecorder.hpp"
#include "RealtimeFixture.hpp"
#include "config/DelegateRegistry.hpp"
#include "config/ServiceValues.hpp"
#include "config/SessionGate.hpp"
#include "facade/Runtime.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/TextMessage.hpp"
#include "platform/KeyValueStoreFile.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "realtime/IncomingMessageDispatch.hpp"
#include "realtime/PalveroSocketsIncomingDataController.hpp"
#include "realtime/ReconnectPolicy.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;
using Status = PalveroTypes::ConnectionStatus;

// Every test starts from one open link with the recorder in place as the delegates and a second
// recorder for the session events. Two identities matter to the expected results: this device is
// "dev-self" and the logged-in user is "me".
class IncomingFramesTest : public RealtimeTest {
  protected:
    void SetUp() override {
        RealtimeTest::SetUp();
        detail::Runtime::Testing::setIncomingText(nullptr);  // the real reader
        // The frames are judged against this id. A message or typing frame from "dev-self" is
        // dropped as this device's own, while an auth answer is dropped when it names another
        // device, such as "dev-other".
        detail::facadeState().update([](detail::FacadeValues& v) { v.resourceId = "dev-self"; });
        // The uid decides what happens to calls: a group call started by "me" reaches no delegate
        // (id 33), while a user call started by "me" is still reported (id 31).
        defaults().setString(SDKUserDefaults::KEY_UID, "me");
        storeChatHost();
        recorder = std::make_shared<IncomingRecorder>();
        recorder->install();
        hooks = std::make_shared<SessionHooksRecorder>();
        detail::Runtime::Testing::setIncomingSessionEvents(hooks);
        // Connecting comes last, so the delegates and session hooks are already installed when the
        // link opens and the stored uid and chat host are there for it.
        client = connectAndOpen();
    }
    // The call hook is cleared here although a single test installs it, so a test that stops early
    // at a failed assertion cannot leave its hook behind for the next one.
    void TearDown() override {
        detail::Runtime::Testing::setIncomingSessionEvents(nullptr);
        detail::Runtime::Testing::setIncomingCallEvents(nullptr);
        RealtimeTest::TearDown();
    }
    /// One text frame through the socket's text event.
    void feed(const std::string& text) {
        client->emitText(text);
        // Emitting a frame merely queues it on the loop. Running the loop here means the delegate
        // calls have been made when feed returns, so a test can compare the recorder at once.
        loop->runPending();
    }
    // Debug lines pile up over a whole test, so callers compare the count before and after a
    // frame. The lock is the one that guards the list of lines.
    std::size_t debugLineCount() const {
        std::lock_guard lock(logMutex);
        return debugLines.size();
    }

    std::shared_ptr<IncomingRecorder> recorder;
    std::shared_ptr<SessionHooksRecorder> hooks;
    // Tests that need several frames in one batch call emitText on this directly and run the loop
    // once. Using feed would give each frame a turn of its own.
    std::shared_ptr<platform::FakeWebSocketClient> client;
};

// One frame and the full list of calls it must cause, written in the recorder's text form, where
// "-" stands for an empty sender or absent metadata.
struct Row {
    const char* label;
    std::string frame;
    std::vector<std::string> expected;  // the delegate calls, in order; empty: none
};

// Rows share one session and run in this order. The "latest" number in the text, media and custom
// rows is the stored id as seen during the callback, so these rows also check that the id is
// stored before the delegate is told.
std::vector<Row> deliveredRows() {
    using namespace frames;
    // Similar fields follow different rules per kind of frame. "Group" as receiverType is a user
    // for a typing frame, which compares exactly, but a group for a receipt, which ignores case. A
    // receipt action other than read, such as "seen", counts as delivered, and a timestamp of 1.5
    // is reported as 0.
    return {
        {"typing started to a group",
         typing(R"("started")", "group", R"(,"metadata":{"k":1})"),
         {"typingStarted g1 group by u2 meta {\"k\":1}"}},
        {"typing without action ends; receiverType compared exactly",
         typing("", "Group"),
         {"typingEnded g1 user by u2 meta -"}},
        {"typing with a non-object user reports an empty sender",
         typing(R"("started")", "user", "", R"("x")"),
         {"typingStarted g1 user by - meta -"}},
        {"transient",
         envelope("transient_message", R"({"user":)" + std::string(kUser2) + R"(,"data":{"a":[1]}})",
                  R"(,"receiver":"g1","receiverType":"group")"),
         {"transient g1 group by u2 data {\"a\":[1]}"}},
        {"presence available",
         envelope("presence", R"({"action":"available","user":)" + std::string(kUser2) + "}"),
         {"online u2"}},
        {"presence anything else",
         envelope("presence", R"({"action":"away","user":)" + std::string(kUser2) + "}"),
         {"offline u2"}},
        {"read receipt, receiverType ignoring case",
         receipts(R"("READ")", "Group", R"(,"messageId":"42","timestamp":1700000000)"),
         {"read 42 to g1 group by u2 at 1700000000 readAt 1700000000"}},
        {"delivered receipt without id or time",
         receipts(R"("delivered")", "user"),
         {"delivered  to g1 user by u2 at 0 deliveredAt 0"}},
        {"receipt of another action is delivered",
         receipts(R"("seen")", "USER", R"(,"timestamp":1.5)"),
         {"delivered  to g1 user by u2 at 0 deliveredAt 0"}},
        {"text message", message(textMessage("21")), {"text 21 hi latest 21"}},
        {"media message", message(mediaMessage("22")), {"media 22 latest 22"}},
        {"custom message", message(customMessage("23")), {"custom 23 latest 23"}},
        {"joined", message(actionMessage("joined", kBy, kGroup, nullptr)), {"joined u1 g1"}},
        {"left", message(actionMessage("left", kBy, kGroup, nullptr)), {"left u1 g1"}},
        {"kicked", message(actionMessage("kicked", kBy, kGroup, kOn)), {"kicked u3 by u1 from g1"}},
        {"banned", message(actionMessage("banned", kBy, kGroup, kOn)), {"banned u3 by u1 from g1"}},
        {"unbanned", message(actionMessage("unbanned", kBy, kGroup, kOn)), {"unbanned u3 by u1 from g1"}},
        {"scope changed: to the new scope, from the old",
         message(actionMessage("scopeChanged", kBy, kGroup, kOn,
                               R"({"scope":{"new":"moderator","old":"admin"}})")),
         {"scope u3 by u1 to moderator from admin in g1"}},
        {"added, the logged-in user too",
         message(actionMessage("added", kBy, kGroup, kOnMe)),
         {"added me by u1 to g1"}},
        {"edited", message(actionMessage("edited", kBy, kGroup, kOnMessage)), {"edited 7"}},
        {"deleted", message(actionMessage("deleted", kBy, nullptr, kOnMessage)), {"deleted 7"}},
        {"incoming user call",
         message(callMessage("30", "initiated", "user", "u2")),
         {"incomingCall 30 initiated"}},
        {"incoming user call started by this user elsewhere",
         message(callMessage("31", "initiated", "user", "me")),
         {"incomingCall 31 initiated"}},
        {"incoming group call",
         message(callMessage("32", "initiated", "group", "u2")),
         {"incomingCall 32 initiated"}},
        {"group call started by the logged-in user",
         message(callMessage("33", "initiated", "group", "me")),
         {}},
        {"call update without call handling", message(callMessage("34", "ongoing", "user", "u2")), {}},
        {"unknown message kind", message(R"({"id":"9","category":"chat","type":"text","data":{}})"), {}},
    };
}

TEST_F(IncomingFramesTest, EachFrameKindReachesItsDelegateMethod) {
    for (const Row& row : deliveredRows()) {
        recorder->clear();
        feed(row.frame);
        // The whole list is compared, so an extra call fails as well as a missing one. For the
        // rows that expect nothing, this is the check that the frame stayed silent.
        EXPECT_EQ(recorder->calls(), row.expected) << row.label << "\n" << row.frame;
    }
}

TEST_F(IncomingFramesTest, MalformedFramesAreDroppedWithADebugLine) {
    using namespace frames;
    // The brackets balance and the frame around them is well formed, so this row is refused for
    // its depth and not for a syntax error.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    // Several rows differ from a delivered frame in one detail, which marks where tolerance ends.
    // A typing user that is the text "x" is delivered with an empty sender, but a user object
    // whose uid is a number drops the frame. An unknown receipt action is accepted, but a missing
    // one or one that is not text is not.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"not JSON", "hello"},
        {"truncated", R"({"type":"message","body":{)"},
        {"empty", ""},
        {"not UTF-8", "{\"type\":\"presence\",\"body\":{\"action\":\"available\xff\"}}"},
        {"nested too deep", R"({"type":"presence","body":{"x":)" + deep + "}}"},
        {"an array", R"([{"type":"presence","body":{}}])"},
        {"a text", R"("presence")"},
        {"no body", R"({"type":"presence"})"},
        {"text body", R"({"type":"presence","body":"available"})"},
        {"array body", R"({"type":"message","body":[1]})"},
        {"null body", R"({"type":"presence","body":null})"},
        {"no type", R"({"body":{}})"},
        {"type not text", R"({"type":5,"body":{}})"},
        {"unknown type", envelope("presence_v2", "{}")},
        {"type in another case", envelope("Presence", R"({"user":)" + std::string(kUser2) + "}")},
        {"auth answer of another device", R"({"deviceId":"dev-other","type":"auth","body":{"status":"OK"}})"},
        {"own device's message",
         R"({"deviceId":"dev-self","type":"message","body":)" + textMessage("40") + "}"},
        {"own device's typing",
         R"({"deviceId":"dev-self","type":"typing_indicator","receiver":"g1","body":{}})"},
        {"typing without receiver", envelope("typing_indicator", R"({"action":"started"})")},
        {"typing receiver not text", envelope("typing_indicator", "{}", R"(,"receiver":5)")},
        {"typing user unreadable", typing(R"("started")", "user", "", R"({"uid":5})")},
        {"transient without data", envelope("transient_message", "{}", R"(,"receiver":"g1")")},
        {"transient data not object",
         envelope("transient_message", R"({"data":[1]})", R"(,"receiver":"g1")")},
        {"presence user unreadable", envelope("presence", R"({"action":"available","user":{"name":[]}})")},
        {"receipt without receiverType", envelope("receipts", R"({"action":"read"})", R"(,"receiver":"g1")")},
        {"receipt receiverType not text", receipts(R"("read")", "", "", R"(,"receiverType":1)")},
        {"receipt without action", receipts("", "user")},
        {"receipt action not text", receipts("true", "user")},
        {"message unreadable", message(R"({"id":"1","category":"message","type":"text","data":{"text":5}})")},
        {"media message without data", message(R"({"id":"1","category":"message","type":"image"})")},
        {"message without id", message(R"({"category":"message","type":"text","data":{"text":"x"}})")},
        {"message from this device", message(textMessage("41", "dev-self"))},
        {"action without action", message(actionMessage("", kBy, kGroup, kOn))},
        {"action by a group", message(actionMessage("kicked", kGroup, kGroup, kOn))},
        {"kick without group", message(actionMessage("kicked", kBy, nullptr, kOn))},
        {"kick without target", message(actionMessage("kicked", kBy, kGroup, nullptr))},
        {"edit of no message", message(actionMessage("edited", kBy, kGroup, kOn))},
        {"call without status", message(callMessage("50", "", "user", "u2"))},
        {"initiated call without receiver type", message(callMessage("51", "initiated", "", "u2"))},
    };
    for (const auto& [label, frame] : rows) {
        recorder->clear();
        const std::size_t before = debugLineCount();
        feed(frame);
        EXPECT_TRUE(recorder->calls().empty()) << label;
        // A dropped frame must leave a trace. The check asks for at least one new line, not for a
        // certain text or number of lines, so the wording of the log can change freely.
        EXPECT_GT(debugLineCount(), before) << label;
    }
    // The stored flag is read as an optional, so this passes when nothing was stored at all; even
    // a stored false would fail. It covers the row with another device's auth answer, whose status
    // is "OK".
    EXPECT_FALSE(defaults().getBool(SDKUserDefaults::isRegisteredForXmpp));
}

// The status must be exactly "OK"; "ok", a number or no status does not register. The code can
// only veto: 401 as text or as a number refuses, while a missing code or one that is no number,
// such as "abc", lets the "OK" stand.
TEST_F(IncomingFramesTest, AuthAnswerRegistersOnOkAnd200Only) {
    class Connection final : public PalveroConnectionDelegate {
      public:
        void connected() override { ++count; }
        int count = 0;
    };
    auto connection = std::make_shared<Connection>();
    Palvero::setConnectiondelegate(connection);
    struct Case {
        const char* body;
        bool registers;
    };
    for (const Case& c : std::vector<Case>{{R"({"status":"OK","code":"200"})", true},
                                           {R"({"status":"OK"})", true},
                                           {R"({"status":"OK","code":"abc"})", true},
                                           {R"({"status":"OK","code":"+200"})", true},
                                           {R"({"status":"OK","code":200})", true},
                                           {R"({"status":"OK","code":"401"})", false},
                                           {R"({"status":"OK","code":401})", false},
                                           {R"({"status":"OK","code":" 200"})", true},
                                           {R"({"status":"ok","code":"200"})", false},
                                           {R"({"status":"ERROR","code":"200"})", false},
                                           {R"({"code":"200"})", false},
                                           {R"({"status":1,"code":"200"})", false}}) {
        // Each case starts from the opposite of what a successful answer leaves behind: no flag,
        // connecting, 3 attempts, an accidental disconnect and no logout due. So a success has to
        // change every value, a refusal has to change none, and the result of the case before
        // cannot leak in.
        defaults().remove(SDKUserDefaults::isRegisteredForXmpp);
        detail::realtimeState().update([](detail::RealtimeValues& v) {
            v.connectionStatus = Status::connecting;
            v.reconnectAttempts = 3;
        });
        controller()->setIsAccidentalDisconnect(true);
        controller()->setShouldLogout(false);
        hooks->authenticated = 0;
        connection->count = 0;

        // The deviceId has to match the held resource id, or the frame would be dropped before its
        // status and code were looked at.
        feed(std::string(R"({"appId":"app","deviceId":"dev-self","type":"auth","body":)") + c.body + "}");

        // A refused answer leaves the key absent, as it was removed above, so absent and false are
        // treated alike here.
        EXPECT_EQ(defaults().getBool(SDKUserDefaults::isRegisteredForXmpp).value_or(false), c.registers)
            << c.body;
        EXPECT_EQ(state().connectionStatus, c.registers ? Status::connected : Status::connecting) << c.body;
        EXPECT_EQ(state().reconnectAttempts, c.registers ? 0 : 3) << c.body;
        EXPECT_EQ(controller()->isAccidentalDisconnect(), !c.registers) << c.body;
        EXPECT_EQ(controller()->shouldLogout(), c.registers) << c.body;
        EXPECT_EQ(hooks->authenticated, c.registers ? 1 : 0) << c.body;
        EXPECT_EQ(connection->count, c.registers ? 1 : 0) << c.body;
    }
}

// Three frames with rising ids: 60 from another device, 61 from this one and 62 an action message.
// The stored id goes from 60 straight to 62, so the own message neither reaches a delegate nor
// counts as the latest, and an action message moves the id just as a text does.
TEST_F(IncomingFramesTest, OwnResourceMessageMovesNothingAndOthersMoveTheLatestId) {
    feed(frames::message(frames::textMessage("60")));
    feed(frames::message(frames::textMessage("61", "dev-self")));
    feed(frames::message(
        frames::actionMessage("joined", frames::kBy, frames::kGroup, nullptr, nullptr, "62")));
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 60 hi latest 60", "joined u1 g1"}));
    EXPECT_EQ(defaults().getLatestMessageId(), 62);
    EXPECT_EQ(hooks->latestIds, (std::vector<std::int64_t>{60, 62}));

    // Without a message delegate the id still moves.
    recorder->clear();
    Palvero::setMessagedelegate(nullptr);
    feed(frames::message(frames::textMessage("63")));
    EXPECT_TRUE(recorder->calls().empty());
    EXPECT_EQ(defaults().getLatestMessageId(), 63);
}

TEST_F(IncomingFramesTest, AMessageKeepsItsBodyAsItsRawMessage) {
    const std::string body = frames::textMessage("70");
    // A repeated body key: the last one is the message, as in the parsed frame.
    feed(R"({"appId":"app","type":"message","body":{"id":"69"},"body":)" + body + "  }");
    auto message = recorder->lastText();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id(), 70);
    ASSERT_TRUE(message->rawMessage());
    // Parsed values are compared, not text, so the spaces fed after the body do not matter. The id
    // 70 checked above shows that the earlier body, with id 69, was not the one used.
    EXPECT_EQ(*message->rawMessage(), Json::parse(body));
}

// The message carries an empty resource and the held id is empty too. A plain comparison would
// find them equal and drop the message as this device's own, so an empty held id must match
// nothing.
TEST_F(IncomingFramesTest, WithNoResourceIdHeldNoMessageCountsAsOwn) {
    detail::facadeState().update([](detail::FacadeValues& v) { v.resourceId.clear(); });
    auto read = BaseMessage::baseMessageFromJSON(Json::parse(frames::textMessage("70", "")));
    ASSERT_TRUE(read.value);
    // The dispatch is called directly with a message read from JSON, so the delivery comes from
    // its own check of the resource and does not involve the socket's reader.
    detail::dispatchIncomingMessage(read.value);
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 70 hi latest 70"}));
}

TEST_F(IncomingFramesTest, CallUpdatesGoToTheInstalledCallHook) {
    class Hook final : public detail::IncomingCallEvents {
      public:
        void checkCallStatusBy(const std::shared_ptr<Call>& call) override {
            seen.push_back(std::string(toString(*call->callStatus())) + " " + std::to_string(call->id()));
        }
        std::vector<std::string> seen;
    };
    auto hook = std::make_shared<Hook>();
    detail::Runtime::Testing::setIncomingCallEvents(hook);
    // All four frames describe call 80 and differ only in status. "initiated" goes to the message
    // delegate even with a hook installed; the other three go to the hook alone. With no hook, an
    // update such as the "ongoing" row of deliveredRows reaches nobody.
    for (const char* status : {"ongoing", "rejected", "ended", "initiated"})
        feed(frames::message(frames::callMessage("80", status, "user", "u2")));
    EXPECT_EQ(hook->seen, (std::vector<std::string>{"ongoing 80", "rejected 80", "ended 80"}));
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"incomingCall 80 initiated"}));
}

TEST_F(IncomingFramesTest, ADelegateMayCallBackIntoTheLibrary) {
    // The delegate feeds another frame and replaces itself from inside the callback: no lock is held.
    recorder->onText = [this] {
        // This handles a second frame inside the callback of the first. The typing call is
        // recorded after the text, because the recorder notes a call before it runs onText.
        detail::didReceiveIncomingFrame(frames::typing(R"("started")", "user"));
        Palvero::setUserdelegate(nullptr);
        EXPECT_EQ(Palvero::messagedelegate(), recorder);
    };
    feed(frames::message(frames::textMessage("90")));
    EXPECT_EQ(recorder->calls(),
              (std::vector<std::string>{"text 90 hi latest 90", "typingStarted g1 user by u2 meta -"}));
}

// --- batches of frames ---

TEST_F(IncomingFramesTest, FramesWaitingForTheLoopAreHandledTogetherInOrder) {
    using frames::message;
    using frames::textMessage;
    // The loop may already hold tasks that have nothing to do with frames, so the checks count
    // from this number and not from zero.
    const std::size_t idle = loop->pendingCount();
    client->emitText(message(textMessage("1")));
    EXPECT_EQ(loop->pendingCount(), idle + 1);  // a lone frame is handed over at once
    client->emitText(message(textMessage("2")));
    client->emitText(message(textMessage("3")));
    EXPECT_EQ(loop->pendingCount(), idle + 1);  // the frames after it join its turn of the loop
    loop->runPending();
    EXPECT_EQ(recorder->calls(),
              (std::vector<std::string>{"text 1 hi latest 1", "text 2 hi latest 2", "text 3 hi latest 3"}));
    // A frame that comes while a batch is handled waits for the next turn.
    recorder->clear();
    recorder->onText = [this] {
        // The size check limits this to the first call. Without it the callback for frame 5 would
        // emit another frame 5, and so on, and the loop would never run dry.
        if (recorder->calls().size() == 1) client->emitText(message(textMessage("5")));
    };
    client->emitText(message(textMessage("4")));
    loop->runPending();
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 4 hi latest 4", "text 5 hi latest 5"}));
}

TEST_F(IncomingFramesTest, ALogoutDuringABatchOfFramesEndsIt) {
    using frames::message;
    using frames::textMessage;
    recorder->onText = [] { detail::endSession(); };  // as a logout does
    // All three frames are queued before the loop runs, so they form one batch. The session ends
    // inside the callback for 1, which leaves 2 and 3 read but not yet handed over; neither may
    // reach the delegate or move the stored id.
    for (const char* id : {"1", "2", "3"}) client->emitText(message(textMessage(id)));
    client->emitDisconnected("gone", 1001);
    loop->runPending();
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 1 hi latest 1"}));
    EXPECT_EQ(hooks->latestIds, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(defaults().getLatestMessageId(), 1);
    EXPECT_FALSE(controller()->isConnected());  // the link's own events still count
}

// Frames read before a logout but handed over in a later batch belong to the session that ended: no
// delegate hears of them (a call included) and their ids are not stored for the next user.
TEST_F(IncomingFramesTest, ALogoutEndsTheFramesOfTheBatchesReadBeforeIt) {
    using frames::callMessage;
    using frames::message;
    using frames::textMessage;
    // The first batch holds 1 and 2. During 1, message 3 and call 900 arrive and wait for the next
    // batch; during 2, the session ends and the stored id is cleared. The next batch then runs
    // with no session to belong to, so 3 and 900 must both vanish.
    recorder->onText = [this] {
        if (recorder->calls().size() == 1) {  // read while the first batch is handled: the next batch
            client->emitText(message(textMessage("3")));
            client->emitText(message(callMessage("900", "initiated", "user", "u2")));
            return;
        }
        detail::endSession();  // as a logout does, which clears the stored id too
        defaults().remove(SDKUserDefaults::KEY_LATEST_MESSAGE_ID);
    };
    client->emitText(message(textMessage("1")));
    client->emitText(message(textMessage("2")));
    loop->runPending();
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 1 hi latest 1", "text 2 hi latest 2"}));
    EXPECT_EQ(hooks->latestIds, (std::vector<std::int64_t>{1, 2}));
    // The optional must be empty. If a late frame were still counted, 3 or 900 would stand here
    // and the next user would start from a foreign id.
    EXPECT_FALSE(defaults().getLatestMessageId());
}

TEST_F(IncomingFramesTest, TheDispatchKeepsOneStoredStateObjectPerSession) {
    // Each stored-state object reads the secrets ahead when it is made: that shows how many are made.
    class CountingStore final : public platform::SecureStore {
      public:
        platform::SecureRead get(std::string_view key) override { return inner.get(key); }
        bool set(std::string_view key, std::string_view value) override { return inner.set(key, value); }
        bool remove(std::string_view key) override { return inner.remove(key); }
        std::string_view backendName() const noexcept override { return "counting"; }
        // Counts the request and fetches nothing. Reads still work, since get goes to the inner
        // store.
        void prefetch(const std::vector<std::string_view>&) override { ++prefetches; }
        platform::InMemorySecureStore inner;
        std::atomic<int> prefetches{0};
    };
    auto store = std::make_shared<CountingStore>();
    platform::setSecureStore(store);
    Palvero::setMessagedelegate(nullptr);  // the recorder reads the stored id through objects of its own
    // Queues the whole range and then runs the loop once, so each call makes one batch. Two calls
    // for the first session show that the object is kept between batches as well as within one.
    const auto feedMessages = [this](int from, int to) {
        for (int id = from; id <= to; ++id)
            client->emitText(frames::message(frames::textMessage(std::to_string(id))));
        loop->runPending();
    };
    feedMessages(1, 20);
    feedMessages(21, 40);
    EXPECT_EQ(store->prefetches, 1);
    EXPECT_EQ(defaults().getLatestMessageId(), 40);
    // The count starts again so that the check below covers the new session alone: its ten
    // messages must share one newly made object.
    store->prefetches = 0;
    detail::endSession();     // a new session gets one of its own
    controller()->connect();  // the link serves the session that asks for it
    feedMessages(41, 50);
    EXPECT_EQ(store->prefetches, 1);
    EXPECT_EQ(defaults().getLatestMessageId(), 50);
}

// The latest id is written at most once per 100 ms of the loop's time, also within one long batch of
// frames (a batch is one task of the loop, which the write's timer cannot interrupt), and never ahead
// of the messages the delegate was handed.
TEST_F(IncomingFramesTest, TheLatestIdIsWrittenWithinALongBatchAndNeverAheadOfTheDelegate) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Leftovers are deleted before use, since a process id can come round again and an old file
    // would hold an old latest id.
    const auto data =
        std::filesystem::temp_directory_path() / ("palvero-batch-write-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    platform::setKeyValueSuiteOpener(nullptr);
    platform::setLibraryDataFolder(data);
    detail::endSession();     // a stored-state object of the file suite for the session that follows
    controller()->connect();  // which the open link serves
    // The suite is opened under the name the library uses, so its file is where the session's ids
    // end up, and flushing it later writes what the session still had pending. The cast gives null
    // for a suite not kept in a file, and the test stops there.
    auto suite = std::dynamic_pointer_cast<platform::FileKeyValueStore>(
        platform::openKeyValueSuite(std::string(SDKUserDefaults::kSuiteName)));
    ASSERT_TRUE(suite);
    // Reads the file itself, since the store could answer from memory before anything was written.
    // Parsing is told not to throw: a missing or incomplete file gives a value that is not an
    // object, which counts as id 0.
    const auto idInFile = [&]() -> std::int64_t {
        std::ifstream in(suite->file());
        const Json doc = Json::parse(in, nullptr, false);
        return doc.is_object() ? doc.value("latestMessageId", std::int64_t{0}) : 0;
    };
    // The delegate takes 1 ms a message. At message 250 the file holds one of the last ~100 ms, and
    // never the one being handed now.
    std::int64_t seenAt250 = -1;
    // Time passes inside the running task, 1 ms a message, so at message 250 the clock has moved
    // 250 ms though the loop has not been free to run a timer. With writes at most 100 ms apart
    // the file must hold at least 249 - 100 = 149, and at most 249, the last message fully handed
    // over.
    recorder->onText = [&] {
        loop->passTime(1);
        if (recorder->calls().size() != 250) return;
        // The loop is held up in this callback, so the awaited write has to come from another
        // thread and takes real time. The limit turns a write that never comes into a failed check
        // below instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (idInFile() < 149 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        seenAt250 = idInFile();
    };
    for (int id = 1; id <= 300; ++id)
        client->emitText(frames::message(frames::textMessage(std::to_string(id))));
    loop->runPending();
    ASSERT_EQ(recorder->calls().size(), 300u);
    // The start value of -1 fails here too, should the callback never get to message 250.
    EXPECT_GE(seenAt250, 149);
    EXPECT_LE(seenAt250, 249);
    suite->flush();
    EXPECT_EQ(idInFile(), 300);
    // The file suites are dropped while their folder still exists, then the default folder and the
    // in-memory suites are put back for the tests that follow. Deleting the folder comes last,
    // once no suite is using it.
    platform::resetKeyValueSuites();
    platform::setLibraryDataFolder(std::nullopt);
    platform::useInMemoryKeyValueSuites();
    std::filesystem::remove_all(data);
}

// --- polled batches ---

std::string batch(const std::vector<std::string>& messages) {
    // Joins messages that are already JSON text, without quoting or checking them, so a test can
    // slip an unreadable entry between good ones.
    std::string out = R"({"data":[)";
    for (std::size_t i = 0; i < messages.size(); ++i) out += (i ? "," : "") + messages[i];
    return out + "]}";
}

// Polled messages count only while the user is registered and the socket is down by accident. Both
// are set here, and BatchesThatAreIgnored turns them off one at a time.
class PolledBatchTest : public IncomingFramesTest {
  protected:
    void SetUp() override {
        IncomingFramesTest::SetUp();
        setRegistered(true);
        controller()->setIsAccidentalDisconnect(true);
    }
};

TEST_F(PolledBatchTest, DeliversInOrderOnePauseApart) {
    using frames::textMessage;
    detail::processPolledMessages(
        batch({textMessage("1"), textMessage("2"), textMessage("3"), textMessage("4")}));
    EXPECT_EQ(hooks->batches, 1);
    // No stored polling time: 5000 / 4 = 1250 microseconds, which the loop rounds up to 2 ms.
    EXPECT_EQ(recorder->calls().size(), 1u);
    // The first message was delivered inside the call, before the loop ran. The next is due after
    // a 2 ms pause, so 1 ms brings nothing and the second ms brings message 2. The 4 ms that
    // follow cover the two pauses before 3 and 4.
    loop->advance(1);
    EXPECT_EQ(recorder->calls().size(), 1u);
    loop->advance(1);
    EXPECT_EQ(recorder->calls().size(), 2u);
    loop->advance(4);
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 1 hi latest 1", "text 2 hi latest 2",
                                                           "text 3 hi latest 3", "text 4 hi latest 4"}));
    EXPECT_EQ(hooks->latestIds, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(PolledBatchTest, SkipsAnUnreadableMessageAndDeliversTheRest) {
    using frames::textMessage;
    // The middle entry is a JSON object without an id or text, so it alone is skipped. An entry
    // that is no object at all, such as 5, makes the whole batch be ignored instead, as
    // BatchesThatAreIgnored shows.
    detail::processPolledMessages(
        batch({textMessage("1"), R"({"category":"message","type":"text","data":{}})", textMessage("3")}));
    loop->advance(100);
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 1 hi latest 1", "text 3 hi latest 3"}));
}

// This device's own message in a poll reaches no delegate, as over the socket (its send answered
// it), but later polls start after it: a hundred of them would otherwise stall polling.
TEST_F(PolledBatchTest, AMessageOfThisDeviceIsPassedOverAndPollsStartAfterIt) {
    using frames::textMessage;
    detail::processPolledMessages(
        batch({textMessage("1"), textMessage("2", "dev-self"), textMessage("3", "dev-self")}));
    loop->advance(100);
    EXPECT_EQ(recorder->calls(), std::vector<std::string>{"text 1 hi latest 1"});
    // Unlike the socket, where this device's message 61 left the latest id alone, a poll moves the
    // id past 2 and 3 although no delegate hears of them.
    EXPECT_EQ(hooks->latestIds, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(PolledBatchTest, ALogoutEndsTheBatch) {
    using frames::textMessage;
    // A stored time of 5000 microseconds puts 5 ms between messages, so message 2 is still waiting
    // when the flag is cleared. Losing the registration is enough to stop it, without endSession.
    defaults().setInt(SDKUserDefaults::KEY_POLLING_TIME, 5000);
    detail::processPolledMessages(batch({textMessage("1"), textMessage("2")}));
    setRegistered(false);
    loop->advance(100);
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 1 hi latest 1"}));
}

TEST_F(PolledBatchTest, ALogoutEndsTheBatchAlsoWhenTheNextLoginFollowsAtOnce) {
    // A user switch logs out and in again while the old session's batch is still being paced: its
    // messages belong to the session that is gone, not to the new one.
    using frames::textMessage;
    defaults().setInt(SDKUserDefaults::KEY_POLLING_TIME, 5000);
    detail::processPolledMessages(batch({textMessage("1"), textMessage("2"), textMessage("3")}));
    // By the time the pause is over the user is registered again, so the flag alone would let 2
    // and 3 through. Ending the session in between is what cuts the old batch off.
    setRegistered(false);
    detail::endSession();
    setRegistered(true);
    loop->advance(100);
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"text 1 hi latest 1"}));
    EXPECT_EQ(hooks->latestIds, (std::vector<std::int64_t>{1}));
}

TEST_F(PolledBatchTest, BatchesThatAreIgnored) {
    using frames::textMessage;
    // In the last row message 1 is perfectly readable, yet nothing is delivered: the list is
    // refused as a whole for the 5 behind it. The hook that counts batches is not told of any of
    // these rows either.
    const std::vector<std::pair<const char*, std::optional<std::string>>> rows = {
        {"no data", std::nullopt},
        {"not JSON", "x"},
        {"no data member", R"({"items":[]})"},
        {"empty", R"({"data":[]})"},
        {"not a list", R"({"data":{"id":"1"}})"},
        {"an element not an object", R"({"data":[)" + textMessage("1") + R"(,5]})"},
    };
    for (const auto& [label, data] : rows) {
        detail::processPolledMessages(data);
        loop->advance(100);
        EXPECT_TRUE(recorder->calls().empty()) << label;
    }
    EXPECT_EQ(hooks->batches, 0);

    controller()->setIsAccidentalDisconnect(false);  // the socket is in use
    detail::processPolledMessages(batch({textMessage("1")}));
    // The first condition is restored before the second is broken, so the logout is the one reason
    // left for the second batch to be ignored.
    controller()->setIsAccidentalDisconnect(true);
    setRegistered(false);  // logged out
    detail::processPolledMessages(batch({textMessage("1")}));
    loop->advance(100);
    EXPECT_TRUE(recorder->calls().empty());
    EXPECT_EQ(hooks->batches, 0);
}

TEST(PolledMessagePause, FromTheStoredTimeOrTheBatchSize) {
    struct Case {
        std::optional<std::int64_t> stored;
        std::size_t size;
        std::int64_t micros;
    };
    // A stored time from 0 to 4294967295 is used as it is, and 0 means no pause rather than no
    // value. Outside that range it is treated as absent and 5000 is divided by the batch size:
    // 4294967296 with 2 messages gives 2500, and -1 with 4 gives 1250. The division drops the
    // remainder, so 6000 messages give 0.
    for (const Case& c : std::vector<Case>{{std::nullopt, 4, 1250},
                                           {std::nullopt, 1, 5000},
                                           {std::nullopt, 6000, 0},
                                           {5000, 4, 5000},
                                           {0, 4, 0},
                                           {4'294'967'295, 4, 4'294'967'295},
                                           {4'294'967'296, 2, 2500},
                                           {-1, 4, 1250}}) {
        EXPECT_EQ(detail::polledMessagePauseMicros(c.stored, c.size), c.micros)
            << (c.stored ? std::to_string(*c.stored) : "-") << " / " << c.size;
    }
}

}  // namespace
}  // namespace palvero::testing
