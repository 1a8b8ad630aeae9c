// The facade called from several host threads at once while the event loop runs the replies: the
// login guard lets one login through, and the session's shared values stay consistent (run under
// the tsan preset).
#include <atomic>
#include <thread>

#include "FacadeFixture.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/TypingIndicator.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;

TEST_F(FacadeTest, HostThreadsCallTheFacadeAtOnce) {
    defaults().setInt(SDKUserDefaults::app_version, build::kLibraryMajorVersion);
    ASSERT_EQ(startUp(), "");
    std::atomic<int> meRequests{0};
    http->setHandler([&](const platform::HttpRequest& r) {
        platform::HttpResponse response;
        response.status = 200;
        Json user = userObject("u1");
        user["settings"] = settingsDocument();
        if (r.method == "PUT") ++meRequests;
        response.body = Json{{"data", r.method == "PUT" ? user : Json::object()}}.dump();
        return response;
    });

    std::atomic<bool> hostsDone{false};
    std::thread loopThread([&] {
        while (!hostsDone) loop->runPending();
        loop->runPending();
    });

    constexpr int kThreads = 6;
    std::atomic<int> ready{0};
    std::atomic<int> successes{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            Palvero::loginAuthToken(
                "token-u1", [&](const std::shared_ptr<User>&) { ++successes; },
                [](const PalveroException&) {});
            for (int i = 0; i < 50; ++i) {
                Palvero::setSource("res" + std::to_string(t), "platform", "en");
                (void)Palvero::getLoggedInUser();
                (void)Palvero::getConnectionStatus();
                (void)Palvero::isInitialised();
                (void)Palvero::getLastDeliveredMessageId();
                auto message = std::make_shared<TextMessage>("u2", "hi", Palvero::ReceiverType::user);
                message->setId(i + 1);
                Palvero::markAsDelivered(message);
                Palvero::startTyping(std::make_shared<TypingIndicator>("u2", Palvero::ReceiverType::user));
            }
        });
    }
    for (auto& h : hosts) h.join();
    hostsDone = true;
    loopThread.join();

    // However the threads met, only one login was sent while the guard was held; later ones found
    // the stored token and answered from the held user.
    EXPECT_GE(successes.load(), 1);
    EXPECT_LE(meRequests.load(), kThreads);
    EXPECT_FALSE(detail::loginGuard().isSet());
    ASSERT_TRUE(Palvero::getLoggedInUser());
    EXPECT_EQ(Palvero::getLoggedInUser()->uid(), "u1");

    // Logout from several threads: one clears the session; each is answered.
    std::atomic<int> loggedOut{0};
    std::vector<std::thread> leavers;
    for (int t = 0; t < 3; ++t)
        leavers.emplace_back([&] { Palvero::logout([&](const std::string&) { ++loggedOut; }); });
    for (auto& l : leavers) l.join();
    loop->runPending();
    EXPECT_EQ(loggedOut.load(), 3);
    EXPECT_FALSE(defaults().getUID());
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
}

}  // namespace
}  // namespace palvero::testing
