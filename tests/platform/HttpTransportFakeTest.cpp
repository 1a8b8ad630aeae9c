// The scripted transport answers through the loop, in script order, once per request.
#include "platform/HttpTransportFake.hpp"

#include <gtest/gtest.h>

#include "platform/ManualEventLoop.hpp"

namespace palvero::platform {
namespace {

TEST(FakeHttpTransport, AnswersFromTheQueueThenTheHandlerOnTheLoopAndRecordsEverything) {
    auto loop = std::make_shared<ManualEventLoop>();
    FakeHttpTransport fake(loop);
    HttpResponse first;
    first.status = 201;
    // Only one answer is queued, so the first request uses it up and the second falls through to
    // the handler, which echoes the URL. That gives 201 and then 200.
    fake.enqueue(first);
    fake.setHandler([](const HttpRequest& r) {
        HttpResponse response;
        response.status = 200;
        response.body = r.url;
        return response;
    });
    std::vector<std::pair<long, std::string>> answers;
    for (const char* url : {"https://h/1", "https://h/2"}) {
        HttpRequest r;
        r.url = url;
        fake.send(r, [&](HttpResponse response) { answers.emplace_back(response.status, response.body); });
    }
    EXPECT_TRUE(answers.empty()) << "nothing is answered outside the loop";
    // The manual loop runs its tasks inside this call on the test's thread, so the test decides
    // when the completions arrive.
    loop->runPending();
    EXPECT_EQ(answers, (std::vector<std::pair<long, std::string>>{{201, ""}, {200, "https://h/2"}}));
    ASSERT_EQ(fake.requestCount(), 2u);
    EXPECT_EQ(fake.requests()[1].url, "https://h/2");
}

TEST(FakeHttpTransport, HeldRequestsWaitForReleaseAndShutdownCancelsThem) {
    auto loop = std::make_shared<ManualEventLoop>();
    FakeHttpTransport fake(loop);
    fake.hold(true);
    int calls = 0;
    HttpResponse last;
    fake.send({}, [&](HttpResponse r) {
        ++calls;
        last = r;
    });
    // Running the loop makes sure the missing answer is due to the hold and not to a task that has
    // yet to run.
    loop->runPending();
    EXPECT_EQ(calls, 0);
    fake.release();
    loop->runPending();
    EXPECT_EQ(calls, 1);
    // Nothing was queued and no handler is set, so this is the fake's default answer.
    EXPECT_EQ(last.status, 200);

    fake.send({}, [&](HttpResponse r) {
        ++calls;
        last = r;
    });
    // The loop has not run since the second send, so that request is still open here, and a third
    // follows after the shutdown. Both must complete, which makes 1 + 2 = 3 calls. Only the latest
    // answer is kept in last, so the cancelled error is checked for one of them.
    fake.shutdown();
    fake.send({}, [&](HttpResponse r) {
        ++calls;
        last = r;
    });
    loop->runPending();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(last.error, HttpError::cancelled);
}

}  // namespace
}  // namespace palvero::platform
