// The call requests: what each sends, the room-size answer's reading, and which handler of the
// calls subsystem hears of each reply, through a recording stand-in of those handlers.
#include <gtest/gtest.h>

#include "facade/Runtime.hpp"
#include "palvero/calls/CallSettings.hpp"
#include "palvero/calls/CallView.hpp"
#include "palvero/model/Call.hpp"
#include "rest/EndpointFixture.hpp"

namespace palvero::detail {
namespace {

using T = PalveroTypes;

// Records each handler call, then passes the reply on to `next`.
class RecordingCalls final : public CallReplies, public CallTokenReplies {
  public:
    // One handler call as the tests compare it; the handler is named by a short text instead of by
    // its method.
    struct Heard {
        std::string handler;
        std::optional<std::string> data;
        std::optional<PalveroException> error;
        /// What the token handlers were handed with the reply ("" otherwise).
        std::string context;
        // True when both callbacks arrived with the reply. It stays false for the token handlers,
        // which are given none.
        bool callbacks = false;
    };

    // Answers with whatever the test stored through setActive, copied under the lock.
    std::optional<ActiveCallFacts> activeCall() override {
        std::lock_guard lock(mutex);
        return active;
    }
    // Neither callback is called here. A waiting test gets its result through the next function
    // instead.
    void callFromReply(std::optional<std::string> data, std::optional<PalveroException> error,
                       CallErrorCallback onError, CallCallback onSuccess) override {
        record({"callFromReply", std::move(data), std::move(error), "", onError && onSuccess});
    }
    void handleSettingsSessionToken(std::shared_ptr<CallTokenController> controller, CallSettings settings,
                                    std::optional<std::string> data,
                                    std::optional<PalveroException> error) override {
        // Joins the controller's session id with the one in the settings: "s-1/settings" shows
        // that both objects came through with the reply.
        record(
            {"settingsToken", std::move(data), std::move(error), describe(controller, settings.sessionId())});
    }
    void handleDefaultSessionToken(std::shared_ptr<CallTokenController> controller,
                                   std::shared_ptr<CallView> view, std::optional<std::string> data,
                                   std::optional<PalveroException> error) override {
        // The handle is an untyped pointer; reading it as text holds only because the views in
        // these tests are NamedView. A missing view or handle is recorded as "?".
        const auto* handle = view ? static_cast<const char*>(view->nativeHandle()) : nullptr;
        record(
            {"defaultToken", std::move(data), std::move(error), describe(controller, handle ? handle : "?")});
    }

    // Returns a copy, so a test can walk through it while further replies are being recorded.
    std::vector<Heard> heard() {
        std::lock_guard lock(mutex);
        return heard_;
    }

    // Guards active and heard_. It is public because the fixture's setActive takes it too.
    std::mutex mutex;
    std::optional<ActiveCallFacts> active;
    std::function<void(const Heard&)> next;

  private:
    static std::string describe(const std::shared_ptr<CallTokenController>& controller,
                                const std::string& context) {
        return (controller ? controller->callSessionId().value_or("<none>") : "<no controller>") + "/" +
               context;
    }
    // Copies the next function under the lock but calls it after release, since what it triggers
    // may call heard(), and this mutex cannot be locked twice by one thread.
    void record(Heard heard) {
        std::function<void(const Heard&)> then;
        {
            std::lock_guard lock(mutex);
            // Stored before the next function runs, so a test woken by that function already finds
            // this entry in heard().
            heard_.push_back(heard);
            then = next;
        }
        if (then) then(heard);
    }
    std::vector<Heard> heard_;
};

// A host view whose handle is a text, so that the test can tell which view a handler was given.
class NamedView final : public CallView {
  public:
    // Keeps the pointer and not a copy, so the text must outlive the view; the test passes a
    // string literal.
    explicit NamedView(const char* name) : name_(name) {}
    // The interface hands out a non-const pointer, hence the cast; the recorder only reads through
    // it.
    void* nativeHandle() const override { return const_cast<char*>(name_); }

  private:
    const char* name_;
};

class Controller final : public CallTokenController {
  public:
    // Without a value it plays a controller that has no call session yet.
    explicit Controller(std::optional<std::string> sessionId) : sessionId_(std::move(sessionId)) {}
    std::optional<std::string> callSessionId() const override { return sessionId_; }

  private:
    std::optional<std::string> sessionId_;
};

class CallEndpointsTest : public EndpointTable {
  protected:
    void SetUp() override {
        EndpointTable::SetUp();
        facadeState().update([](FacadeValues& v) { v.region = "eu"; });
        // One recorder plays both roles, so call replies and token replies end up in a single list
        // in the order they came.
        Runtime::Testing::setCallReplies(calls);
        Runtime::Testing::setCallTokenReplies(calls);
    }
    void TearDown() override {
        // The handlers are set on Runtime and not on the fixture, so they are cleared here, or a
        // later test could still reach this test's recorder.
        Runtime::Testing::setCallReplies(nullptr);
        Runtime::Testing::setCallTokenReplies(nullptr);
        EndpointTable::TearDown();
    }
    // Fits a call request, which takes no RestCompletion, to what run() expects. The reply comes
    // back through the recorder or through the error callback, and both lead to the same
    // completion, so run() would notice if both fired.
    EndpointFixture::Operation viaCalls(std::function<void(const CallErrorCallback&)> send) {
        return [this, send](RestCompletion done) {
            // Has to be set before the request is sent: offline, the handler is called before the
            // send returns.
            calls->next = [done](const RecordingCalls::Heard& heard) { done(heard.data, heard.error); };
            send([done](const PalveroException& e) { done(std::nullopt, e); });
        };
    }
    void setActive(std::optional<ActiveCallFacts> active) {
        std::lock_guard lock(calls->mutex);
        calls->active = std::move(active);
    }

    std::shared_ptr<RecordingCalls> calls = std::make_shared<RecordingCalls>();
};

// The token requests take no error callback, so their rows ignore onError and get even the offline
// error through their handler.
TEST_F(CallEndpointsTest, EveryRequestAsSent) {
    Call call("u2", T::CallType::video, T::ReceiverType::user);
    call.setCallStatus(T::callStatus::initiated);
    const CallCallback onCall = [](const std::shared_ptr<Call>&) {};
    auto controller = std::make_shared<Controller>("s-1");
    auto bare = std::make_shared<Controller>(std::nullopt);
    const Json token{{"uid", "u1"}, {"sessionId", "s-1"}, {"passthrough", Json::object()}};
    // Stays active for all rows, so accept and reject also show that an active call alone adds no
    // joinedAt.
    setActive(ActiveCallFacts{"s-1", 1700000000.5});

    // The initiate row compares with the call's own requestBody(): it checks that this body is
    // sent unchanged, not what is in it.
    checkAll({
        {"initiate", viaCalls([&](auto onError) { ApiConnection::initiateCall(call, onError, onCall); }),
         "POST", kApiClientHost, "/v3.0/calls", std::nullopt, call.requestBody()},
        {"accept", viaCalls([&](auto onError) {
             ApiConnection::updateCallStatus("s-1", T::callStatus::ongoing, onError, onCall);
         }),
         "PUT", kApiClientHost, "/v3.0/calls/s-1", std::nullopt, Json{{"status", "ongoing"}}},
        {"end with an active call", viaCalls([&](auto onError) {
             // The join time travels as text: 1700000000.5 becomes "1700000000.5".
             ApiConnection::updateCallStatus("s-1", T::callStatus::ended, onError, onCall);
         }),
         "PUT", kApiClientHost, "/v3.0/calls/s-1", std::nullopt,
         Json{{"status", "ended"}, {"joinedAt", "1700000000.5"}}},
        {"reject", viaCalls([&](auto onError) {
             ApiConnection::updateCallStatus("s-1", T::callStatus::rejected, onError, onCall);
         }),
         "PUT", kApiClientHost, "/v3.0/calls/s-1", std::nullopt, Json{{"status", "rejected"}}},
        {"call token", viaCalls([&](auto) {
             // The false at the end of this row marks a request that is sent even without a stored
             // login.
             ApiConnection::createCallToken(controller,
                                            CallSettings::CallSettingsBuilder(nullptr, "settings").build());
         }),
         "POST", kApiClientHost, "/v3.0/me/jwt", std::nullopt, token, Headers::session, false},
        {"call token for the call", viaCalls([&](auto) {
             // The controller has no session id: the request carries an empty text, while the
             // handler still sees that the id is missing.
             ApiConnection::createCallTokenForCall(bare, std::make_shared<NamedView>("view"));
         }),
         "POST", kApiClientHost, "/v3.0/me/jwt", std::nullopt,
         Json{{"uid", "u1"}, {"sessionId", ""}, {"passthrough", Json::object()}}, Headers::session, false},
    });

    std::vector<std::string> contexts;
    for (const auto& heard : calls->heard()) {
        if (heard.handler == "callFromReply") {
            EXPECT_TRUE(heard.callbacks);
        }
        // The call handler records an empty context, so this keeps the token replies alone.
        if (!heard.context.empty()) contexts.push_back(heard.handler + ":" + heard.context);
    }
    // Sent, offline, then sent again without a stored login: each token reply reaches its own handler.
    const std::vector<std::string> expected{"settingsToken:s-1/settings", "defaultToken:<none>/view"};
    std::vector<std::string> thrice;
    // Two token rows over three passes make six entries, and the comparison covers their order as
    // well.
    for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), expected.begin(), expected.end());
    EXPECT_EQ(contexts, thrice);
}

// The id of the active call plays no part: the request ends "s 1" while the active call is "s-1"
// or has no id, and joinedAt is sent all the same.
TEST_F(CallEndpointsTest, JoinedAtOnlyWhenEndingWhileACallIsActive) {
    struct Case {
        const char* name;
        std::optional<ActiveCallFacts> active;
        T::callStatus status;
        Json body;
    } cases[] = {
        {"ended, active call never joined", ActiveCallFacts{"s-1", 0}, T::callStatus::ended,
         Json{{"status", "ended"}, {"joinedAt", "0.0"}}},
        {"ended, whole seconds", ActiveCallFacts{std::nullopt, 42}, T::callStatus::ended,
         Json{{"status", "ended"}, {"joinedAt", "42.0"}}},
        {"ended, no active call", std::nullopt, T::callStatus::ended, Json{{"status", "ended"}}},
        {"ongoing, active call", ActiveCallFacts{"s-1", 9}, T::callStatus::ongoing,
         Json{{"status", "ongoing"}}},
        {"busy", std::nullopt, T::callStatus::busy, Json{{"status", "busy"}}},
        {"unanswered", std::nullopt, T::callStatus::unanswered, Json{{"status", "unanswered"}}},
        {"cancelled", std::nullopt, T::callStatus::cancelled, Json{{"status", "cancelled"}}},
    };
    // Whole numbers keep one decimal in the text: 0 gives "0.0" and 42 gives "42.0".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, also to none, so that the active call of the case before does not
        // carry over.
        setActive(c.active);
        Outcome out = run(viaCalls(
            [&](auto onError) { ApiConnection::updateCallStatus("s 1", c.status, onError, [](auto&) {}); }));
        ASSERT_FALSE(out.error);
        const auto got = lastRequest();
        // The id goes into the path percent-encoded, so its space arrives as %20.
        EXPECT_EQ(got.path, "/v3.0/calls/s%201");
        EXPECT_EQ(Json::parse(got.body), c.body);
    }
    Outcome out = run(viaCalls([&](auto onError) {
        // A value outside the statuses used above is answered with an error instead of a request
        // with a made-up status.
        ApiConnection::updateCallStatus("s-1", static_cast<T::callStatus>(9), onError, [](auto&) {});
    }));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorCode(), "ERROR_INVALID_CALL_STATUS");
}

TEST_F(CallEndpointsTest, RoomSizeRequestAndItsAnswers) {
    // What the two callbacks reported: either a count or a call of the error handler.
    struct Result {
        std::optional<std::int64_t> count;
        // Two levels: the outer one tells whether the error handler ran, the inner one whether it
        // was given an error. An answer that cannot be read calls the handler with none, which
        // must differ from no call at all.
        std::optional<std::optional<PalveroException>> error;
        bool operator==(const Result&) const = default;
    };
    // Sends one request and blocks until one of the two callbacks has answered.
    auto ask = [&](std::string region = "eu") {
        std::promise<Result> promise;
        ApiConnection::getCallParticipantCount(
            region, "calls.example", "Room 1",
            [&](std::int64_t n) {
                promise.set_value({n, std::nullopt});
            },
            [&](std::optional<PalveroException> e) {
                promise.set_value({std::nullopt, e});
            });
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        Result r = future.get();
        // Runs while the promise still exists, because the callbacks refer to it and a late second
        // answer would otherwise reach a destroyed object.
        drainLoop();
        return r;
    };
    struct Case {
        const char* name;
        ScriptedResponse answer;
        Result expected;
    } cases[] = {
        {"participants among other counts",
         ScriptedResponse::text(200, R"({"participants":3,"other":1})"),
         {3, {}}},
        {"empty object", ScriptedResponse::text(200, "{}"), {0, {}}},
        {"not integers",
         ScriptedResponse::text(200, R"({"participants":"3"})"),
         {{}, std::optional<PalveroException>()}},
        {"not an object", ScriptedResponse::text(200, "[3]"), {{}, std::optional<PalveroException>()}},
        {"not JSON", ScriptedResponse::text(200, "three"), {{}, std::optional<PalveroException>()}},
        {"unknown room", ScriptedResponse::text(404, "no"), {0, {}}},
        {"service error",
         ScriptedResponse::errorEnvelope(500, "E", "down"),
         {{}, std::optional<PalveroException>(PalveroException("E", "down"))}},
    };
    // A missing count and an unknown room (404) both read as 0 people. A count given as the text
    // "3" is not converted, and a 500 passes on the service's own error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is queued for the host built from the region: "eu" gives rtc-eu.palvero.chat.
        service->enqueue("GET", "rtc-eu.palvero.chat", "/room-size", c.answer);
        EXPECT_EQ(ask(), c.expected);
    }
    const auto got = lastRequest();
    EXPECT_EQ(got.method, "GET");
    // Compared after decoding, so the space in "Room 1" may be encoded either way the decoder
    // accepts.
    EXPECT_EQ(queryItems(got.query), (Items{{"domain", "calls.example"}, {"room", "Room 1"}}));
    expectHeaders(got, Headers::defaults);

    // Sent without a stored login; offline it reaches the error handler with the gate's error.
    setStored({std::nullopt, "abc", "secret-token", kChatHost});
    service->enqueue("GET", "", "/room-size", ScriptedResponse::text(200, "{}"));
    EXPECT_EQ(ask(), (Result{0, {}}));
    reachable->setReachable(false);
    Result offline = ask();
    // Both levels must hold a value before the next line reads through them.
    ASSERT_TRUE(offline.error && *offline.error);
    EXPECT_EQ((*offline.error)->errorCode(), "ERROR_INTERNET_UNAVAILABLE");
    // Back online before the region check; otherwise the offline gate alone would explain why
    // nothing was sent.
    reachable->setReachable(true);
    // A region that would move the request elsewhere cannot form a URL: an error, nothing sent.
    const std::size_t before = service->requestCount();
    // Put between "rtc-" and ".palvero.chat", this text would end the host at its slash, giving
    // rtc-eu.evil.example and turning the rest into path and query.
    Result moved = ask("eu.evil.example/x?");
    EXPECT_FALSE(moved.count);
    EXPECT_EQ(service->requestCount(), before);
}

TEST_F(CallEndpointsTest, ReplyErrorsReachTheHandlers) {
    // Code and description of the service's error must come out unchanged at the token handler.
    service->enqueue("POST", "", "/v3.0/me/jwt", ScriptedResponse::errorEnvelope(401, "AUTH", "no"));
    Outcome out = run(viaCalls([&](auto) {
        ApiConnection::createCallToken(std::make_shared<Controller>("s"),
                                       CallSettings::CallSettingsBuilder(nullptr, "settings").build());
    }));
    EXPECT_EQ(out.error, PalveroException("AUTH", "no"));
    EXPECT_EQ(calls->heard().back().handler, "settingsToken");
}

}  // namespace
}  // namespace palvero::detail
