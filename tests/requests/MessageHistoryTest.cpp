// MessagesRequest over real HTTPS against the loopback test service, which holds a conversation of
// 130 messages: paged back to its start, forward again, by message id and by sent time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/SDKUserDefaults.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "palvero/requests/MessagesRequest.hpp"
#include "rest/EndpointFixture.hpp"
#include "support/MessageHistory.hpp"

namespace palvero::detail {
namespace {

using Builder = MessagesRequest::MessageRequestBuilder;
using Cursor = test::MessageHistory::Cursor;

// One page of a walk: the ids it holds (none for an empty page), and the request afterwards.
struct Step {
    // A page without messages is written as 0 to 0, for which range() gives no ids.
    std::int64_t first = 0;
    std::int64_t last = 0;
    // The start point the request reports after the page. In these walks a page with messages
    // moves just the field the cursor names, and an empty page leaves both at 0.
    std::int64_t messageID = 0;
    std::int64_t timeStamp = 0;
    bool hasMore = true;
};

// One request read page by page in one direction, starting from seedId or seedTime. A seed of 0
// sets no start point, so going back begins at the newest message, 130.
struct Walk {
    const char* name;
    Cursor cursor;
    bool next;
    std::int64_t seedId;
    std::int64_t seedTime;
    std::vector<Step> steps;
};

// What one fetch answered.
struct Answer {
    // Stays false when no callback came in time, so that the empty Answer fetch() then returns
    // reads as a failure.
    bool success = false;
    std::vector<std::int64_t> ids;
    std::optional<PalveroException> error;
};

class MessageHistoryTest : public EndpointFixture {
  protected:
    // Turns one asynchronous fetch into a returned Answer by blocking this thread on a future.
    // Both callbacks share ownership of the promise, so an answer that arrives after the wait has
    // given up still finds it alive.
    Answer fetch(MessagesRequest& request, bool next) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        auto onSuccess = [promise](const std::vector<std::shared_ptr<BaseMessage>>& page) {
            Answer a{true, {}, std::nullopt};
            for (const auto& m : page) a.ids.push_back(m->id());
            promise->set_value(std::move(a));
        };
        auto onError = [promise](const std::optional<PalveroException>& e) {
            promise->set_value({false, {}, e});
        };
        if (next)
            request.fetchNext(onSuccess, onError);
        else
            request.fetchPrevious(onSuccess, onError);
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        Answer answer = future.get();
        drainLoop();  // a second callback would show here
        return answer;
    }

    // Both ends count: 41 and 43 give 41, 42, 43. The test for 0 is what makes an empty page come
    // out empty, as 0 to 0 would otherwise hold the id 0.
    static std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
        std::vector<std::int64_t> ids;
        for (std::int64_t id = first; first != 0 && id <= last; ++id) ids.push_back(id);
        return ids;
    }
};

TEST_F(MessageHistoryTest, PagesAConversationBackToItsStartAndForwardAgain) {
    const std::int64_t t0 = 1'700'000'000;
    // The pages follow from 130 messages at the default 30 a page. Going back, the first ids are
    // 101, 71, 41 and 11, then comes 1 to 10, and those ten are fewer than 30, which ends the
    // list. Going forward from 40, the third page is full and stops at 130, so it takes a fourth,
    // empty page to learn of the end. From 88 the second page holds twelve and no extra page is
    // needed.
    const std::vector<Walk> walks = {
        {"back to the start, cursor by field id",
         Cursor::idField,
         false,
         0,
         0,
         {{101, 130, 101}, {71, 100, 71}, {41, 70, 41}, {11, 40, 11}, {1, 10, 1, 0, false}}},
        {"forward again from id 40, cursor by id key",
         Cursor::idKey,
         true,
         40,
         0,
         {{41, 70, 70}, {71, 100, 100}, {101, 130, 130}, {0, 0, 0, 0, false}}},
        {"30 then 12 ends the list",
         Cursor::idField,
         true,
         88,
         0,
         {{89, 118, 118}, {119, 130, 130, 0, false}}},
        {"back by sent time, cursor by field sentAt",
         Cursor::sentAtField,
         false,
         0,
         0,
         {{101, 130, 0, t0 + 101}, {71, 100, 0, t0 + 71}}},
        {"forward by sent time, cursor by sentAt key",
         Cursor::sentAtKey,
         true,
         0,
         t0 + 100,
         {{101, 130, 0, t0 + 130}, {0, 0, 0, 0, false}}},
        {"a cursor that names no start point moves none",
         Cursor::none,
         false,
         0,
         0,
         {{101, 130}, {101, 130}}},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        // Each walk compares the service's request count with its own number of pages, so the
        // count must start again at zero.
        service->reset();
        test::MessageHistory history;
        history.cursor = walk.cursor;
        history.serve(*service, "/v3.0/users/u2/messages");
        // An id of 130 left by the walk before would stay, since older pages do not lower it, and
        // the walk from 40 expects 70 after its first page.
        SDKUserDefaults().setInt(SDKUserDefaults::KEY_LATEST_MESSAGE_ID, std::nullopt);
        auto request = Builder().setUid("u2").setMessageID(walk.seedId).setTimeStamp(walk.seedTime).build();
        std::int64_t highestSeen = 0;
        for (std::size_t i = 0; i < walk.steps.size(); ++i) {
            const Step& step = walk.steps[i];
            SCOPED_TRACE("page " + std::to_string(i + 1));
            Answer answer = fetch(*request, walk.next);
            ASSERT_TRUE(answer.success) << (answer.error ? answer.error->errorDescription() : "no error");
            EXPECT_EQ(answer.ids, range(step.first, step.last));
            EXPECT_EQ(request->messageID(), step.messageID);
            EXPECT_EQ(request->timeStamp(), step.timeStamp);
            EXPECT_EQ(request->hasMore(), step.hasMore);
            // Raised by every page, never lowered by an older one.
            highestSeen = std::max(highestSeen, step.last);
            EXPECT_EQ(SDKUserDefaults().getLatestMessageId(),
                      highestSeen ? std::optional(highestSeen) : std::nullopt);
        }
        EXPECT_EQ(service->requestCount(), walk.steps.size());
        if (!walk.steps.back().hasMore) {
            // The end holds for both directions, and nothing more is asked.
            for (bool next : {false, true}) {
                Answer after = fetch(*request, next);
                EXPECT_TRUE(after.success);
                EXPECT_TRUE(after.ids.empty());
            }
            EXPECT_EQ(service->requestCount(), walk.steps.size());
        }
    }
}

TEST_F(MessageHistoryTest, EachPageAsksFromWhereTheLastEnded) {
    test::MessageHistory history;
    history.serve(*service, "/v3.0/users/u2/messages");
    auto request = Builder().setUid("u2").build();
    // The first page is 101 to 130 and the second 71 to 100, so the start point is 101 and then
    // 71.
    fetch(*request, false);
    fetch(*request, false);
    fetch(*request, true);
    auto sent = service->requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(queryItems(sent[0].query), (Items{{"per_page", "30"}, {"affix", "prepend"}}));
    EXPECT_EQ(queryItems(sent[1].query), (Items{{"per_page", "30"}, {"id", "101"}, {"affix", "prepend"}}));
    // Both directions share the start point: forward from the oldest page read.
    EXPECT_EQ(queryItems(sent[2].query), (Items{{"per_page", "30"}, {"id", "71"}, {"affix", "append"}}));
    EXPECT_EQ(sent[2].host, kApiClientHost);
    EXPECT_EQ(sent[2].header("authToken"), "secret-token");
}

TEST_F(MessageHistoryTest, AThreadIsPagedByItsSentTimesToItsEndEitherWay) {
    const std::int64_t t0 = 1'700'000'000;
    struct Way {
        const char* name;
        Cursor cursor;
        bool next;
        std::vector<std::pair<std::int64_t, std::int64_t>> pages;  // first and last id of each
    };
    for (const Way& way :
         {Way{"back, cursor by field id", Cursor::idField, false, {{26, 45}, {6, 25}, {1, 5}}},
          Way{"forward, cursor by id key", Cursor::idKey, true, {{1, 20}, {21, 40}, {41, 45}}}}) {
        SCOPED_TRACE(way.name);
        service->reset();
        test::MessageHistory thread;
        // At 20 a page, 45 messages make two full pages and one of 5, which ends the list without
        // a fourth request.
        thread.count = 45;
        thread.parentId = 7;
        thread.cursor = way.cursor;
        thread.serve(*service, "/v3.0/messages/7/thread");
        auto request = Builder().setParentMessageId(7).setUid("u2").setLimit(20).build();
        std::vector<std::int64_t> seen;
        for (const auto& [first, last] : way.pages) {
            Answer answer = fetch(*request, way.next);
            ASSERT_TRUE(answer.success) << (answer.error ? answer.error->errorDescription() : "no error");
            EXPECT_EQ(answer.ids, range(first, last));
            seen.insert(seen.end(), answer.ids.begin(), answer.ids.end());
        }
        EXPECT_FALSE(request->hasMore());
        EXPECT_TRUE(fetch(*request, way.next).ids.empty());
        // Going back collects 26 to 45 before 6 to 25, so the ids are sorted first. Equality with
        // 1 to 45 then proves that no page overlapped another or left a gap.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, range(1, 45));

        // Each page asks from the sent time where the last one ended; a thread's query has no id.
        const auto sent = service->requests();
        ASSERT_EQ(sent.size(), 3u);
        const std::string affix = way.next ? "append" : "prepend";
        EXPECT_EQ(queryItems(sent[0].query), (Items{{"per_page", "20"}, {"affix", affix}}));
        for (std::size_t i = 1; i < sent.size(); ++i) {
            // Messages are sent at t0 plus their id, so the second request going back asks from
            // 1700000026 (first id 26) and the one going forward from 1700000020 (last id 20).
            const std::int64_t edge = way.next ? way.pages[i - 1].second : way.pages[i - 1].first;
            EXPECT_EQ(queryItems(sent[i].query),
                      (Items{{"per_page", "20"}, {"sentAt", std::to_string(t0 + edge)}, {"affix", affix}}));
        }
        EXPECT_EQ(request->messageID(), 0);
    }
}

TEST_F(MessageHistoryTest, TwoThreadsFetchingAtOnceSendOnePageRequest) {
    test::MessageHistory history;
    // Slow enough that the second call always comes while the first is under way.
    history.delay = std::chrono::milliseconds(300);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        service->reset();
        history.serve(*service, "/v3.0/users/u2/messages");
        auto request = Builder().setUid("u2").setSearchKeyword(" hi ").build();
        std::atomic<int> answers{0};
        std::promise<void> answered;
        auto onSuccess = [&](const std::vector<std::shared_ptr<BaseMessage>>&) {
            // The promise takes one value and a second set_value would throw, so just the first
            // answer sets it. Another would still show in the count.
            if (answers.fetch_add(1) == 0) answered.set_value();
        };
        auto onError = [&](const std::optional<PalveroException>&) {
            if (answers.fetch_add(1) == 0) answered.set_value();
        };
        // Releases both threads together once each has arrived, so that the two calls overlap as
        // closely as possible.
        std::barrier go(2);
        std::thread a([&] {
            go.arrive_and_wait();
            request->fetchPrevious(onSuccess, onError);
        });
        std::thread b([&] {
            go.arrive_and_wait();
            request->fetchNext(onSuccess, onError);
        });
        // Joined before the ASSERT below: it returns on failure, and destroying a thread that is
        // still joinable ends the process.
        a.join();
        b.join();
        ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // Runs whatever is still queued before the count is read; the callbacks also refer to
        // locals of this round.
        drainLoop();
        EXPECT_EQ(answers.load(), 1);
        EXPECT_EQ(service->requestCount(), 1u);
        EXPECT_EQ(request->searchKey(), "hi");
        EXPECT_FALSE(request->isRequestInProgress());
    }
}

}  // namespace
}  // namespace palvero::detail
