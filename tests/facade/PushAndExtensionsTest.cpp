// Push tokens, feature flags and extensions: argument checks, the answers from the settings before and
// after a login brings them, and extension calls (from two threads at once under the tsan preset).
#include <atomic>
#include <thread>

#include "FacadeFixture.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;

// The caller passes the whole document, with its "data" or "error" wrapper, so one helper builds
// both successes and failures.
platform::HttpResponse jsonResponse(const Json& body, long status = 200) {
    platform::HttpResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body.dump();
    return r;
}

// Every callback call of one operation, as text.
struct Calls {
    // Kept in call order. The lambdas below hold a pointer to this object, so it must stay in
    // place until the last callback has run.
    std::vector<std::string> seen;
    Palvero::TextCallback text() {
        // The "ok:" prefix keeps a success apart from an error, whose entry starts with its code.
        return [this](const std::string& t) { seen.push_back("ok:" + t); };
    }
    Palvero::BoolCallback flag() {
        return [this](bool b) { seen.push_back(b ? "ok:true" : "ok:false"); };
    }
    Palvero::ErrorCallback error() {
        // Code and description are joined, so a test that compares the entry pins the wording as
        // well.
        return
            [this](const PalveroException& e) { seen.push_back(e.errorCode() + ":" + e.errorDescription()); };
    }
    Palvero::OptionalErrorCallback optionalError() {
        return [this](const std::optional<PalveroException>& e) {
            seen.push_back(e ? e->errorCode() : std::string("<none>"));
        };
    }
};

class PushAndExtensionsTest : public FacadeTest {
  protected:
    // The SDK is not started here. Each test calls startUp() itself, once it has stored a login or
    // installed a host app where it needs one.
    void SetUp() override {
        FacadeTest::SetUp();
        defaults().setInt(SDKUserDefaults::app_version, build::kLibraryMajorVersion);
    }
    // Logs in "u1" with the given settings. To be called after startUp(); its handler stays
    // installed afterwards.
    void loginWithSettings(const Json& settings) {
        http->setHandler([settings](const platform::HttpRequest& r) {
            Json user = userObject("u1");
            user["settings"] = settings;
            // The PUT is answered with the user and its settings; other requests, whatever they
            // are, get an empty object.
            return jsonResponse({{"data", r.method == "PUT" ? user : Json::object()}});
        });
        bool done = false;
        Palvero::loginAuthToken(
            "token-u1", [&](const std::shared_ptr<User>&) { done = true; }, [](const PalveroException&) {});
        // The login's reply is handled here, while `done`, which the callback holds by reference,
        // still exists.
        loop->runPending();
        // The error callback is silent, so a failed login shows up only here. The ASSERT leaves
        // this helper but not the test that called it.
        ASSERT_TRUE(done);
    }
    // The requests after the first `mark`, the heartbeat's left out.
    std::vector<platform::HttpRequest> sentAfter(std::size_t mark) const {
        // `mark` is a request count taken earlier, so it is also the index of the first newer
        // request. With nothing sent since, the loop does not run and the result is empty. Pings
        // are dropped because a heartbeat during runPending() would upset the exact counts.
        std::vector<platform::HttpRequest> out;
        const auto all = http->requests();
        for (std::size_t i = mark; i < all.size(); ++i)
            if (!all[i].url.ends_with("/ping")) out.push_back(all[i]);
        return out;
    }
};

// Both forms of the call share this text but not the code: the plain form answers
// ERROR_INVALID_FCM_TOKEN_MESSAGE, the settings form ERROR_INVALID_FCM_TOKEN.
constexpr const char* kTokenMessage =
    "The FCM token provided cannot be null or empty. Please provide a valid FCM token";

TEST_F(PushAndExtensionsTest, PushTokenChecksAnswerAtOnceAndSendNothing) {
    storeLogin("u1");
    ASSERT_EQ(startUp(), "");
    // Taken after the start-up, so that its own requests do not count against the checks.
    const std::size_t mark = http->requestCount();
    const Json settings = {{"mute", true}};
    struct Case {
        const char* name;
        // Each case gets a fresh Calls, so entries cannot leak from one case to the next.
        std::function<void(Calls&)> call;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty token", [](Calls& c) { Palvero::registerTokenForPushNotification("", c.text(), c.error()); },
         std::string("ERROR_INVALID_FCM_TOKEN_MESSAGE:") + kTokenMessage},
        {"blank token",
         [](Calls& c) { Palvero::registerTokenForPushNotification(" \n\t", c.text(), c.error()); },
         std::string("ERROR_INVALID_FCM_TOKEN_MESSAGE:") + kTokenMessage},
        {"settings form, empty token",
         [&](Calls& c) { Palvero::registerTokenForPushNotification("", settings, c.text(), c.error()); },
         std::string("ERROR_INVALID_FCM_TOKEN:") + kTokenMessage},
        {"settings form, empty token is checked before empty settings",
         [](Calls& c) { Palvero::registerTokenForPushNotification("", Json::object(), c.text(), c.error()); },
         std::string("ERROR_INVALID_FCM_TOKEN:") + kTokenMessage},
        {"settings form, empty settings",
         [](Calls& c) {
             // The token is valid here, so the check moves on to the settings.
             Palvero::registerTokenForPushNotification("t", Json::object(), c.text(), c.error());
         },
         "ERROR_INVALID_NOTIFICATION_SETTINGS:The notification settings provided cannot be null or empty. "
         "Please provide a valid settings"},
        {"settings form, settings that are not an object",
         [](Calls& c) {
             // The array [1] is not empty and is refused all the same: the settings must be an
             // object.
             Palvero::registerTokenForPushNotification("t", Json::array({1}), c.text(), c.error());
         },
         "ERROR_INVALID_NOTIFICATION_SETTINGS:The notification settings provided cannot be null or empty. "
         "Please provide a valid settings"},
        {"settings form, blank token",
         [&](Calls& c) { Palvero::registerTokenForPushNotification("  ", settings, c.text(), c.error()); },
         std::string("ERROR_INVALID_FCM_TOKEN:") + kTokenMessage},
        // The code stays the one callers match on; the description says that the settings failed.
        {"settings form, settings that cannot be written as JSON",
         [](Calls& c) {
             // The byte 0xFF never occurs in UTF-8, so writing the settings as text fails at index
             // 0.
             Palvero::registerTokenForPushNotification("t", Json{{"sound", "\xff"}}, c.text(), c.error());
         },
         "ERROR_INVALID_FCM_TOKEN_MESSAGE:The notification settings cannot be written as JSON text: "
         "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        c.call(calls);
        // Exactly one entry: the error is reported once, inside the call, and no success goes with
        // it.
        EXPECT_EQ(calls.seen, std::vector<std::string>{c.expected});
    }
    // Gives a request queued by mistake the chance to go out before the check for none.
    loop->runPending();
    EXPECT_TRUE(sentAfter(mark).empty());
    EXPECT_TRUE(logged("registerTokenForPushNotification with settings called"));
}

TEST_F(PushAndExtensionsTest, PushTokenReplies) {
    storeLogin("u1");
    ASSERT_EQ(startUp(), "");
    // Installed after startUp(), so it answers only what is sent from here on.
    http->setHandler([](const platform::HttpRequest&) { return jsonResponse({{"data", Json::object()}}); });
    Calls ok;
    Palvero::registerTokenForPushNotification(" fcm-1\n", {{"mute", true}}, ok.text(), ok.error());
    loop->runPending();
    EXPECT_EQ(ok.seen, std::vector<std::string>{"ok:Token  Registered Successfully"});
    // Counted from 0, so this also shows that the start-up sent nothing but pings.
    ASSERT_EQ(sentAfter(0).size(), 1u);
    const auto sent = sentAfter(0).back();
    // The token arrives trimmed, and the settings travel as a string that holds JSON text, not as
    // a nested object.
    EXPECT_EQ(Json::parse(sent.body.value_or(""))["appInfo"]["pushNotification"],
              (Json{{"fcmDeviceToken", "fcm-1"}, {"settings", R"({"mute":true})"}}));

    http->setHandler([](const platform::HttpRequest&) {
        return jsonResponse({{"error", {{"code", "ERR_BAD_TOKEN"}, {"message", "bad"}}}}, 400);
    });
    Calls refused;
    Palvero::registerTokenForPushNotification("fcm-1", refused.text(), refused.error());
    loop->runPending();
    // The service's code and message reach the caller as they are, here "ERR_BAD_TOKEN" and "bad".
    EXPECT_EQ(refused.seen, std::vector<std::string>{"ERR_BAD_TOKEN:bad"});

    // Without a network the error comes at once and success never does.
    platform::setReachability(std::make_shared<platform::SettableReachability>(false));
    // A new mark, since the two registrations above did reach the service.
    const std::size_t mark = http->requestCount();
    Calls offline;
    Palvero::registerTokenForPushNotification("fcm-1", offline.text(), offline.error());
    Palvero::registerTokenForPushNotification("fcm-1", {{"mute", true}}, offline.text(), offline.error());
    loop->runPending();
    // Two calls, one per form, and two entries in total: each reports one error and nothing else.
    ASSERT_EQ(offline.seen.size(), 2u);
    for (const auto& s : offline.seen) EXPECT_TRUE(s.starts_with("ERROR_INTERNET_UNAVAILABLE:")) << s;
    EXPECT_TRUE(sentAfter(mark).empty());
}

TEST_F(PushAndExtensionsTest, FeatureAndExtensionAnswersFollowTheSettings) {
    ASSERT_EQ(startUp(), "");
    // Puts the same six questions before and after the login, so the two lists can be compared
    // place by place.
    auto ask = [] {
        Calls c;
        Palvero::isFeatureEnabled(std::string(featureKey(Palvero::FeatureType::core_chat_enabled)), c.flag(),
                                  c.error());
        Palvero::isFeatureEnabled("core.call.enabled", c.flag(), c.error());
        Palvero::isExtensionEnabled("polls", c.flag(), c.error());
        Palvero::isExtensionEnabled("stickers", c.flag(), c.error());
        // Stays empty unless the success callback runs.
        std::optional<PVExtension> details;
        Palvero::getExtensionDetails(
            "polls",
            [&](const PVExtension& e) {
                c.seen.push_back("details");
                details = e;
            },
            c.error());
        Palvero::getExtensionDetails(
            "stickers", [&](const PVExtension&) { c.seen.push_back("details"); }, c.error());
        // Copies are returned because `c` ends here. That works only since these answers come
        // inside the calls; a later callback would write to an object that is gone.
        return std::make_pair(c.seen, details);
    };
    const std::string notFound = "ERROR_FEATURE_NOT_FOUND:The provided feature could not be found.";
    const std::string noExtension = "ERROR_EXTENSION_NOT_FOUND:The provided extension could not be found.";
    // Without settings nothing is known, so even the yes-or-no questions end in an error instead
    // of "false".
    auto [before, noDetails] = ask();
    EXPECT_EQ(before, (std::vector<std::string>{notFound, notFound, noExtension, noExtension, noExtension,
                                                noExtension}));
    EXPECT_FALSE(noDetails);

    // "polls" appears twice, and its first entry says enabled: false. This sets up two rules:
    // being listed is enough to count as enabled, and the first entry with an id wins.
    loginWithSettings(settingsDocument(
        {{"parameters", {{"core.chat.enabled", false}, {"core.call.enabled", true}}},
         {"extensions", Json::array({{{"id", "polls"}, {"name", "Polls"}, {"enabled", false}},
                                     {{"id", "polls"}, {"name", "Second polls"}}})}}));
    auto [after, details] = ask();
    // Once there are settings, the unlisted "stickers" gets a plain "false" from
    // isExtensionEnabled(), while asking for its details is still an error.
    EXPECT_EQ(after, (std::vector<std::string>{"ok:false", "ok:true", "ok:true", "ok:false", "details",
                                               noExtension}));
    // The name comes from the first "polls" entry, not from "Second polls".
    EXPECT_EQ(details, (PVExtension{"polls", "Polls"}));

    Calls empty;
    // An empty name is answered as invalid and not as "not found", although the settings are
    // loaded by now.
    Palvero::isFeatureEnabled("", empty.flag(), empty.error());
    Palvero::isExtensionEnabled("", empty.flag(), empty.error());
    Palvero::getExtensionDetails(
        "", [&](const PVExtension&) { empty.seen.push_back("details"); }, empty.error());
    const std::string invalid =
        "ERROR_INVALID_EXTENSION:The provided extension cannot be null or empty. Please provide a valid "
        "extension.";
    EXPECT_EQ(empty.seen,
              (std::vector<std::string>{"ERROR_INVALID_FEATURE:The provided feature cannot be null "
                                        "or empty. Please provide a valid feature.",
                                        invalid, invalid}));
}

TEST(FeatureTypeTest, OneCasePerSettingsFlagInTheirOrder) {
    using FT = Palvero::FeatureType;
    struct Case {
        std::int64_t raw;
        FT type;
        const char* key;
    };
    // Samples from both ends and from between, as an enumerator added or removed in the middle
    // would shift the raw values after it, such as 52 and 71.
    for (const auto& c : std::vector<Case>{
             {0, FT::core_call_enabled, "core.call.enabled"},
             {13, FT::integrations_ui_kit_enabled, "integrations.ui-kit.enabled"},
             {52, FT::core_chat_messages_unread_count_enabled, "core.chat.messages.unread-count.enabled"},
             {71, FT::features_moderation_inflight_message_moderation_enabled,
              "features.moderation.inflight-message-moderation.enabled"},
         }) {
        // Three ways are checked for each sample: type to number, number to type, and type to
        // settings key.
        EXPECT_EQ(rawValue(c.type), c.raw);
        EXPECT_EQ(enumFromRaw<FT>(c.raw), c.type);
        EXPECT_EQ(featureKey(c.type), c.key);
    }
    // 71 is the last valid number, so 72 and -1 lie just outside the range on either side.
    EXPECT_FALSE(enumFromRaw<FT>(72));
    EXPECT_FALSE(enumFromRaw<FT>(-1));
    // A value that no enumerator has gives an empty key.
    EXPECT_EQ(featureKey(static_cast<FT>(72)), "");
}

TEST_F(PushAndExtensionsTest, ExtensionCalls) {
    // The development switch moves the service's hosts, never the extensions'.
    HostApp::install(HostApp()
                         .setInfoValue("Palverix", build::kDebugCode)
                         .setInfoValue("PalverixDevelopment", std::string(build::kDevelopmentCode))
                         .setDocumentsFolder(folder));
    // The region "eu" becomes part of the extension's host: polls-eu.palvero.chat.
    ASSERT_EQ(startUp("app1", "eu"), "");
    std::vector<std::string> replies;
    auto onReply = [&](const Json& data) { replies.push_back(data.dump()); };
    auto onError = [&](const std::optional<PalveroException>& e) {
        replies.push_back(e ? e->errorCode() : std::string("<none>"));
    };
    http->setHandler([](const platform::HttpRequest& r) {
        // Sends back an array where the caller expects an object, which makes the second call
        // below fail although its status is 200.
        if (r.url.find("/shape/") != std::string::npos) return jsonResponse({{"data", Json::array()}});
        return jsonResponse({{"data", {{"votes", 3}}}});
    });
    const std::size_t mark = http->requestCount();
    // With GET the parameters go into the query, where the blank in "a b" becomes %20.
    Palvero::callExtension("polls", Palvero::HTTPMethod::get, "v1/votes", Json{{"q", "a b"}}, onReply,
                           onError);
    // With POST the same kind of parameters goes into the body, and the URL stays without a query.
    Palvero::callExtension("polls", Palvero::HTTPMethod::post, "v1/shape/x", Json{{"q", 1}}, onReply,
                           onError);
    // A slug that is not a host label is refused at once; nothing is sent.
    for (const char* slug : {"", "a.b", "-polls", "polls-", "evil.example/x", "p q",
                             "a123456789012345678901234567890123456789012345678901234567890123"})
        Palvero::callExtension(slug, Palvero::HTTPMethod::get, "v1", std::nullopt, onReply, onError);
    // So is an end point that could not go into the request line: slashes are fine, blanks and
    // control characters are not.
    using namespace std::string_literals;
    // The s suffix matters for "v1\0x": as a plain C string it would end at the zero byte and
    // become the valid end point "v1".
    for (const std::string& endPoint : {"v1/a b"s, "v1\r\nX-Injected: 1"s, "v1\n"s, "v1\0x"s, "\tv1"s, " "s}) {
        Palvero::callExtension("polls", Palvero::HTTPMethod::get, endPoint, std::nullopt, onReply,
                               [&](const std::optional<PalveroException>& e) {
                                   // The ASSERT leaves only this lambda. The code is then not
                                   // recorded, and the full comparison below fails as well.
                                   ASSERT_TRUE(e);
                                   EXPECT_NE(e->errorDescription().find("end point"), std::string::npos);
                                   replies.push_back(e->errorCode());
                               });
    }
    loop->runPending();
    const std::string endPointRefused = "ERROR_INVALID_EXTENSION_ENDPOINT";
    // The thirteen refusals, seven slugs and six end points, come first although they were called
    // last: they answer at once, while the two real calls wait for the loop. The last slug has 64
    // characters, one more than a DNS label may have.
    EXPECT_EQ(replies,
              (std::vector<std::string>{"ERROR_INVALID_EXTENSION_SLUG", "ERROR_INVALID_EXTENSION_SLUG",
                                        "ERROR_INVALID_EXTENSION_SLUG", "ERROR_INVALID_EXTENSION_SLUG",
                                        "ERROR_INVALID_EXTENSION_SLUG", "ERROR_INVALID_EXTENSION_SLUG",
                                        "ERROR_INVALID_EXTENSION_SLUG", endPointRefused, endPointRefused,
                                        endPointRefused, endPointRefused, endPointRefused, endPointRefused,
                                        R"({"votes":3})", "<none>"}));
    const auto sent = sentAfter(mark);
    // Only the two valid calls reached the network.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].url, "https://polls-eu.palvero.chat/v1/votes?q=a%20b");
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].url, "https://polls-eu.palvero.chat/v1/shape/x");
    EXPECT_EQ(Json::parse(sent[1].body.value_or("")), (Json{{"q", 1}}));
}

TEST_F(PushAndExtensionsTest, TwoThreadsEachReachTheirOwnExtension) {
    ASSERT_EQ(startUp("app1", "eu"), "");
    // The reply repeats the URL of its request, so each caller can tell whether it got the answer
    // to its own call.
    http->setHandler([](const platform::HttpRequest& r) {
        return jsonResponse({{"data", {{"url", r.url}}}});
    });
    const std::size_t mark = http->requestCount();
    constexpr int kCalls = 200;
    // Tells the loop thread that both callers have finished queuing.
    std::atomic<bool> hostsDone{false};
    // The loop runs on a thread of its own, so calls are answered while others are still being
    // made.
    std::thread loopThread([&] {
        while (!hostsDone) loop->runPending();
        // One more run after the flag is seen, for calls that were queued after the last run in
        // the loop above.
        loop->runPending();
    });
    std::atomic<int> ready{0};
    // Atomic, like the counter below, because the callbacks and the test body use them from
    // different threads.
    std::atomic<int> mismatched{0};
    std::atomic<int> answered{0};
    auto caller = [&](const std::string& slug, const std::string& endPoint) {
        const std::string expected = "https://" + slug + "-eu.palvero.chat/" + endPoint;
        ++ready;
        // Both callers wait here until the other has arrived. Otherwise the first could finish its
        // 200 calls before the second starts, and nothing would overlap.
        while (ready < 2) {
        }
        for (int i = 0; i < kCalls; ++i) {
            // The callback copies `expected`, as a reply may come after this thread's function has
            // returned. The counters are taken by reference: they belong to the test, which joins
            // all threads before it ends.
            Palvero::callExtension(
                slug, Palvero::HTTPMethod::post, endPoint, Json{{"i", i}},
                [&, expected](const Json& data) {
                    // A reply without a "url" reads as empty text and so counts as a mismatch.
                    if (data.value("url", "") != expected) ++mismatched;
                    ++answered;
                },
                [&](const std::optional<PalveroException>&) { ++answered; });
        }
    };
    std::thread a(caller, "polls", "v1/a");
    std::thread b(caller, "stickers", "v2/b");
    a.join();
    b.join();
    // Set only after both callers are joined. Set earlier, the loop thread could stop with calls
    // still in the queue, and the count of answers would fall short.
    hostsDone = true;
    loopThread.join();
    // Errors count as answers too, so this shows that none of the 400 calls was left without one.
    EXPECT_EQ(answered, 2 * kCalls);
    EXPECT_EQ(mismatched, 0);
    int polls = 0;
    // The requests are checked as well as the replies: each URL must pair a slug with its own end
    // point, so a mix such as the polls host with v2/b fails.
    for (const auto& r : sentAfter(mark)) {
        const bool isPolls = r.url == "https://polls-eu.palvero.chat/v1/a";
        EXPECT_TRUE(isPolls || r.url == "https://stickers-eu.palvero.chat/v2/b") << r.url;
        polls += isPolls;
    }
    EXPECT_EQ(polls, kCalls);
}

}  // namespace
}  // namespace palvero::testing
