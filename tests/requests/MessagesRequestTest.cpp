// MessagesRequest on the scripted transport and the manual loop: which list a fetch reads and with
// which query, the checks made before anything is sent, and how a reply ends the fetch.
#include <gtest/gtest.h>
#include "config/SessionGate.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/SDKUserDefaults.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "palvero/requests/MessagesRequest.hpp"
#include "platform/Device.hpp"
#include "platform/HttpTransportFake.hpp"
#include "platform/ManualEventLoop.hpp"
#include "platform/TestDoubles.hpp"
#include "realtime/RealtimeState.hpp"
#include "rest/EndpointFixture.hpp"
#include "support/ChatSamples.hpp"

namespace palvero::detail {
namespace {

using Builder = MessagesRequest::MessageRequestBuilder;
// Picks the call start() makes: fetchPrevious, whose expected queries carry affix "prepend", or
// fetchNext, whose queries carry "append".
enum class Direction { previous, next };

// What the host saw of one fetch.
struct Seen {
    // Counts, not flags: a callback that ran twice shows as 2, and a fetch that has had no answer
    // yet has 0 in both.
    int successes = 0;
    int errors = 0;
    std::vector<std::int64_t> ids;
    // Empty both before any error and when onError was called without an exception, so read it
    // together with `errors`.
    std::optional<PalveroException> error;
};

// The pagination numbers are the same whatever `messages` holds: a page of three messages still
// reports a count of 30. The default cursor pages by id towards older messages; tests about paging
// pass their own.
Json page(const Json& messages, const Json& cursor = {{"field", "id"}, {"value", 1}, {"affix", "prepend"}}) {
    return {{"data", messages},
            {"meta",
             {{"pagination",
               {{"total", 500}, {"count", 30}, {"per_page", 30}, {"current_page", 1}, {"total_pages", 17}}},
              {"cursor", cursor}}}};
}

// Text messages with the ids first..last.
Json messages(std::int64_t first, std::int64_t last) {
    // Starts as an array, not null, so a range with first > last still serialises as a list.
    Json list = Json::array();
    // Both ends are included: messages(101, 130) holds 30 messages. The sample's sent time follows
    // the id, as the cursor cases rely on: 1700000101 for id 101 and 1700000130 for id 130.
    for (std::int64_t id = first; id <= last; ++id)
        list.push_back(test::textMessageJson(id, "u2", "u1", "hi"));
    return list;
}

// Runs each request on one thread: replies wait on the manual loop until runPending, so a test can
// look at a request between sending and its reply. Tests that care about that moment use start();
// the others use fetch().
class MessagesRequestTest : public RestFixture {
  protected:
    void SetUp() override {
        RestFixture::SetUp();
        // Process-wide state, cleared here and again in TearDown so that no test sees what another
        // left behind.
        realtimeState().reset();
        loop = std::make_shared<platform::ManualEventLoop>();
        platform::setEventLoop(loop);
        platform::setDevice(std::make_shared<platform::FixedDevice>());
        // Shares the loop installed above, so the one runPending in fetch() also delivers the
        // transport's replies.
        http = std::make_shared<platform::FakeHttpTransport>(loop);
        platform::setHttpTransport(http);
        // A default reply of an empty page, so tests that look only at what was sent still end in
        // a success.
        answer(page(Json::array()));
    }
    // Takes down the global hooks before the base fixture goes, the reverse of SetUp. The members
    // `loop` and `http` still own their objects until the fixture itself is destroyed.
    void TearDown() override {
        platform::setHttpTransport(nullptr);
        platform::setDevice(nullptr);
        platform::setEventLoop(nullptr);
        realtimeState().reset();
        RestFixture::TearDown();
    }

    // Every request is answered with `body`.
    void answer(const Json& body) { answerText(body.dump()); }
    // Takes raw text so that a test can also reply with something that is not JSON. The status
    // stays 200, so any failure comes from the body alone. The handler belongs to the current
    // `http`: a test that swaps the transport must call this again.
    void answerText(std::string body) {
        http->setHandler([body](const platform::HttpRequest&) {
            platform::HttpResponse r;
            r.status = 200;
            r.body = body;
            return r;
        });
    }

    // Starts a fetch; the seen record fills as its callbacks run.
    std::shared_ptr<Seen> start(MessagesRequest& request, Direction direction) {
        // Shared with both callbacks, so the record outlives the request and can still be read
        // after a test has dropped it.
        auto seen = std::make_shared<Seen>();
        auto onSuccess = [seen](const std::vector<std::shared_ptr<BaseMessage>>& page) {
            ++seen->successes;
            for (const auto& m : page) seen->ids.push_back(m->id());
        };
        auto onError = [seen](const std::optional<PalveroException>& e) {
            ++seen->errors;
            seen->error = e;
        };
        // A refused fetch runs onError inside this call, so `seen` may already hold its answer
        // when start() returns.
        if (direction == Direction::previous)
            request.fetchPrevious(onSuccess, onError);
        else
            request.fetchNext(onSuccess, onError);
        return seen;
    }
    // A fetch run to its end.
    std::shared_ptr<Seen> fetch(MessagesRequest& request, Direction direction = Direction::previous) {
        // The caller must keep the request alive until this returns, because a request released
        // before its reply gets no callback.
        auto seen = start(request, direction);
        loop->runPending();
        return seen;
    }

    // The path and the query items of the last request sent.
    std::pair<std::string, Items> lastSent() {
        auto all = http->requests();
        // ADD_FAILURE rather than an ASSERT, which can return only from a void function. The empty
        // pair then fails the caller's comparison as well.
        if (all.empty()) {
            ADD_FAILURE() << "nothing sent";
            return {};
        }
        const std::string& url = all.back().url;
        const std::string prefix = "https://" + kApiClientHost;
        // rfind with position 0 can match only at the start, so this is a "starts with" check.
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        const std::string rest = url.substr(prefix.size());
        // Splits at the first '?'. The path is returned as sent, escapes included ("g%2F..%2F1"),
        // while queryItems gives the values in plain form ("u?2#").
        const auto q = rest.find('?');
        if (q == std::string::npos) return {rest, {}};
        return {rest.substr(0, q), queryItems(rest.substr(q + 1))};
    }

    // Empty when nothing is stored. It reads through a fresh SDKUserDefaults, so it sees what the
    // request wrote through its own instance.
    static std::optional<std::int64_t> storedLatestId() { return SDKUserDefaults().getLatestMessageId(); }

    std::shared_ptr<platform::ManualEventLoop> loop;
    std::shared_ptr<platform::FakeHttpTransport> http;
};

// Each row compares the whole path and the whole set of query items, so an item too many fails
// just like a missing one.
TEST_F(MessagesRequestTest, ChoosesTheListAndItsQueryByWhatIsSet) {
    struct Row {
        const char* name;
        Builder builder;
        Direction direction;
        std::string path;
        Items query;
    };
    // The rows fix the order of choice: parent id, then group, then user, then all conversations.
    // With both a group and a user set, the group goes into the path and the user into the query
    // as "uid". A lone category is sent as "category", but joins the list when there is one:
    // {"custom"} plus "message" gives "custom,message". The thread row sets a message id, types
    // and hideReplies too, and none of them may appear in its query.
    const std::vector<Row> rows = {
        {"nothing set: all conversations, 30 a page, no start point", Builder(), Direction::previous,
         "/v3.0/messages", Items{{"per_page", "30"}, {"affix", "prepend"}, {"missedMessages", "1"}}},
        {"a parent id wins over the user: the thread, paged by time, single category",
         Builder()
             .setParentMessageId(5)
             .setUid("u2")
             .setMessageID(40)
             .setTimeStamp(1700000100)
             .setCategory("custom")
             .setTypes({"text"})
             .hideReplies(true),
         Direction::next, "/v3.0/messages/5/thread",
         Items{{"per_page", "30"}, {"sentAt", "1700000100"}, {"affix", "append"}, {"category", "custom"}}},
        {"user and group: that user's messages in the group, ids trimmed",
         Builder().setUid(" u2 ").setGuid("g1\n").setMessageID(40), Direction::previous,
         "/v3.0/groups/g1/messages",
         Items{{"per_page", "30"}, {"id", "40"}, {"uid", "u2"}, {"affix", "prepend"}}},
        {"user: the conversation, search trimmed, single category moved into the list",
         Builder()
             .setUid("u2")
             .setSearchKeyword("  hello there \n")
             .setCategory("message")
             .setCategories({"custom"})
             .setType("text")
             .hideReplies(true)
             .setUnread(true),
         Direction::previous, "/v3.0/users/u2/messages",
         Items{{"per_page", "30"},
               {"affix", "prepend"},
               {"searchKey", "hello there"},
               {"categories", "custom,message"},
               {"types", "text"},
               {"hideReplies", "1"},
               {"unread", "1"}}},
        {"group: the group's messages with every flag",
         Builder()
             .setGuid("g1")
             .setLimit(100)
             .hideDeletedMessages(true)
             .hideMessagesFromBlockedUsers(true)
             .setUpdatedAfter(1700000000)
             .updatesOnly(true),
         Direction::next, "/v3.0/groups/g1/messages",
         Items{{"per_page", "100"},
               {"affix", "append"},
               {"hideDeleted", "1"},
               {"hideMessagesFromBlockedUsers", "1"},
               {"updatedAt", "1700000000"},
               {"updatesOnly", "1"}}},
        {"all conversations drop the search text",
         Builder()
             .setSearchKeyword("hello")
             .setTypes({"text", "image"})
             .setTimeStamp(1700000100)
             .setMessageID(40),
         Direction::previous, "/v3.0/messages",
         Items{{"per_page", "30"},
               {"sentAt", "1700000100"},
               {"id", "40"},
               {"affix", "prepend"},
               {"types", "text,image"},
               {"missedMessages", "1"}}},
        {"ids go into the path as one encoded segment each", Builder().setGuid("g/../1").setUid("u?2#"),
         Direction::previous, "/v3.0/groups/g%2F..%2F1/messages",
         Items{{"per_page", "30"}, {"uid", "u?2#"}, {"affix", "prepend"}}},
        {"a user id that is a dot segment stays in the path", Builder().setUid(".."), Direction::next,
         "/v3.0/users/%2E%2E/messages", Items{{"per_page", "30"}, {"affix", "append"}}},
    };
    // A copy, because `rows` is const and build() changes its builder when it folds the single
    // category into the list.
    for (Row row : rows) {
        SCOPED_TRACE(row.name);
        auto request = row.builder.build();
        auto seen = fetch(*request, row.direction);
        EXPECT_EQ(seen->successes, 1);
        auto [path, query] = lastSent();
        EXPECT_EQ(path, row.path);
        EXPECT_EQ(query, row.query);
    }
    // One request per row: no fetch was silently skipped or sent twice.
    EXPECT_EQ(http->requestCount(), rows.size());
}

// Separates what build() changes on the builder (the category fold) from what the first fetch
// changes on the request (the trimmed search text).
TEST_F(MessagesRequestTest, TheBuilderKeepsWhatItFoldsAndTheRequestKeepsTheTrimmedSearch) {
    Builder builder;
    builder.setCategory("message").setCategories({"custom"}).setType("text").setSearchKeyword(" hi \n");
    auto request = builder.build();
    EXPECT_EQ(builder.categories(), (std::vector<std::string>{"custom", "message"}));
    EXPECT_FALSE(builder.category());
    EXPECT_EQ(builder.type(), "text");  // no list to move it into
    EXPECT_EQ(request->limit(), 30);
    EXPECT_EQ(request->searchKey(), " hi \n");  // trimmed by the first fetch, not before
    // The same builder is used again after a build. The request has its own copy of the settings,
    // so the trim in `second` must not show up in `builder`.
    builder.setUid("u2");
    auto second = builder.build();
    fetch(*second);
    EXPECT_EQ(second->searchKey(), "hi");
    EXPECT_EQ(builder.searchKey(), " hi \n");
    // A second fetch of the same request, to see that the trimmed text goes on being sent.
    answer(page(messages(1, 30)));
    fetch(*second);
    EXPECT_EQ(lastSent().second.at("searchKey"), "hi");
}

// Accepted sizes run from 1 to 100. 101 is refused as exceeded, 0 and -5 as invalid, and 100 is
// the largest that goes through.
TEST_F(MessagesRequestTest, ALimitOutOfRangeIsRefusedAtOnceAndLeavesTheRequestUsable) {
    struct Case {
        std::int64_t limit;
        std::optional<PalveroException> error;
    };
    const PalveroException exceeded("ERROR_LIMIT_EXCEEDED", "Limit Exceeded Max limit of 100");
    const PalveroException invalid("ERROR_INVALID_LIMIT", "Please provide valid limit");
    for (const Case& c :
         {Case{101, exceeded}, Case{0, invalid}, Case{-5, invalid}, Case{100, std::nullopt}}) {
        for (Direction d : {Direction::previous, Direction::next}) {
            SCOPED_TRACE(std::to_string(c.limit) + (d == Direction::next ? " next" : " previous"));
            auto request = Builder().setUid("u2").setLimit(c.limit).build();
            // Taken before each fetch because the transport is shared by all the cases and its
            // count keeps growing.
            const std::size_t sent = http->requestCount();
            auto seen = start(*request, d);
            if (c.error) {
                // Answered on the calling thread, before the loop runs.
                EXPECT_EQ(seen->errors, 1);
                EXPECT_EQ(seen->error, c.error);
                EXPECT_EQ(http->requestCount(), sent);
                // If a refusal left the request marked as busy, the next fetch would be dropped
                // without an answer and `again` would count no error.
                EXPECT_FALSE(request->isRequestInProgress());
                auto again = start(*request, d);
                EXPECT_EQ(again->errors, 1);
            } else {
                loop->runPending();
                EXPECT_EQ(seen->successes, 1);
                EXPECT_EQ(lastSent().second.at("per_page"), "100");
            }
            // Runs the loop after a refusal as well, to catch a second answer that was posted for
            // later.
            loop->runPending();
            EXPECT_EQ(seen->successes + seen->errors, 1);
        }
    }
}

// Calling updatesOnly() at all is what counts, not its value: false without an updated-after time
// stops fetchNext just as true does. fetchPrevious makes no such check and sends the flag only
// when it is true.
TEST_F(MessagesRequestTest, UpdatesOnlyWithoutAnUpdatedAfterTimeStopsOnlyFetchNext) {
    for (bool value : {false, true}) {
        SCOPED_TRACE(value);
        auto request = Builder().setUid("u2").updatesOnly(value).build();
        auto next = start(*request, Direction::next);
        EXPECT_EQ(next->errors, 1);
        EXPECT_EQ(next->error,
                  PalveroException(
                      "ERROR_SETUPDATEAFTER",
                      "The updatesOnly() method cannot be used without the `setUpdatedAfter()` method"));
        EXPECT_EQ(http->requestCount(), 0u);
        auto previous = fetch(*request, Direction::previous);
        EXPECT_EQ(previous->successes, 1);
        ASSERT_EQ(http->requestCount(), 1u);
        EXPECT_EQ(lastSent().second.count("updatesOnly"), value ? 1u : 0u);
        // A new transport starts counting from zero, which the exact counts of the next pass need.
        // The handler went with the old one, so the reply is set again.
        http = std::make_shared<platform::FakeHttpTransport>(loop);
        platform::setHttpTransport(http);
        answer(page(Json::array()));
    }
    auto withTime = Builder().setUid("u2").updatesOnly(true).setUpdatedAfter(1700000000).build();
    EXPECT_EQ(fetch(*withTime, Direction::next)->successes, 1);
}

TEST_F(MessagesRequestTest, EachMessageKeepsItsOwnObjectAsItsRawMessage) {
    const Json list = messages(101, 103);
    answer(page(list));
    std::vector<std::shared_ptr<BaseMessage>> got;
    auto request = Builder().setUid("u2").build();
    // Calls the request directly because start() keeps only the ids, and this test needs the
    // message objects.
    request->fetchPrevious([&](const std::vector<std::shared_ptr<BaseMessage>>& page) { got = page; }, {});
    loop->runPending();
    // Stops the test on a wrong size, since the loop below uses the same index into `list`.
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i]->rawMessage());
        EXPECT_EQ(*got[i]->rawMessage(), list[i]);
    }
}

TEST_F(MessagesRequestTest, TheStoredLatestIdIsRaisedByPagesAndNeverLowered) {
    struct Case {
        std::optional<std::int64_t> stored;
        std::int64_t expected;
    };
    // The largest id on this page is 130: it replaces no value or 120, and leaves 500 and 130 as
    // they are.
    answer(page(messages(101, 130)));
    for (const Case& c : {Case{std::nullopt, 130}, Case{120, 130}, Case{500, 500}, Case{130, 130}}) {
        SCOPED_TRACE(c.stored.value_or(-1));
        SDKUserDefaults defaults;
        // Writing an empty optional clears the key, so the first case really starts with nothing
        // stored.
        defaults.setInt(SDKUserDefaults::KEY_LATEST_MESSAGE_ID, c.stored);
        // The temporary shared_ptr lives to the end of the full expression, past the runPending
        // inside fetch(), so the reply still finds its request.
        auto seen = fetch(*Builder().setUid("u2").build());
        EXPECT_EQ(seen->ids.size(), 30u);
        EXPECT_EQ(storedLatestId(), c.expected);
    }
}

TEST_F(MessagesRequestTest, AMessageTheFactoryRefusesEndsTheFetchWithOneError) {
    Json list = messages(7, 9);
    // The list becomes 7, 8, a message without an id, 9. Reading stops at the refused one, which
    // is why the stored id ends at 8 and not 9.
    list.insert(list.begin() + 2, Json::parse(R"({"category":"message","type":"text","data":{}})"));
    Json unknownKind = messages(7, 8);
    // Has an id of 99 but a category that is not built. The stored id must stay at 8, so a refused
    // message does not count towards it.
    unknownKind.push_back({{"id", "99"}, {"category", "poll"}});
    struct Case {
        const char* name;
        Json list;
        std::optional<std::string> code;  // none: the factory names no error
    };
    for (const Case& c : {Case{"a message it cannot read", list, "ERROR_INVALID_MESSAGE_ID"},
                          Case{"a kind it does not build", unknownKind, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // Both cases end with 8 stored; without this the second would pass on what the first left.
        SDKUserDefaults().setInt(SDKUserDefaults::KEY_LATEST_MESSAGE_ID, std::nullopt);
        answer(page(c.list));
        auto request = Builder().setUid("u2").setMessageID(50).build();
        auto seen = fetch(*request);
        EXPECT_EQ(seen->successes, 0);
        EXPECT_EQ(seen->errors, 1);
        // Turns the answer into an optional code, so that onError called without an exception
        // matches a case whose code is none.
        EXPECT_EQ(seen->error ? std::optional(seen->error->errorCode()) : std::nullopt, c.code);
        // The start point stays at 50 and the request stays free, so the same page can be asked
        // for again.
        EXPECT_EQ(request->messageID(), 50);
        EXPECT_TRUE(request->hasMore());
        EXPECT_FALSE(request->isRequestInProgress());
        // The messages read before the refused one still raised the stored id.
        EXPECT_EQ(storedLatestId(), 8);
    }
}

TEST_F(MessagesRequestTest, AReplyWithoutItsListOrPagingRecordFailsOnceAndMovesNothing) {
    // A readable list with only the cursor missing: the messages alone are not enough for a
    // success.
    Json noCursor = page(messages(1, 3));
    noCursor["meta"].erase("cursor");
    struct Case {
        const char* name;
        std::string body;
        std::string code;
    };
    for (const Case& c : {Case{"no data", R"({"meta":{}})", "ERROR_JSON_EXCEPTION"},
                          Case{"data not a list", R"({"data":{"id":"1"}})", "ERROR_JSON_EXCEPTION"},
                          Case{"data not a list of objects", R"({"data":[1,2]})", "ERROR_JSON_EXCEPTION"},
                          Case{"not JSON", "<html>", "ERROR_JSON_EXCEPTION"},
                          Case{"JSON but not an object", "[1]", "ERROR_JSON_EXCEPTION"},
                          Case{"paging record without cursor", noCursor.dump(), "ERROR_JSON_EXCEPTION"}}) {
        SCOPED_TRACE(c.name);
        answerText(c.body);
        // Start values that differ from anything in the replies, so a moved start point would
        // show.
        auto request = Builder().setUid("u2").setLimit(50).setMessageID(40).setTimeStamp(1700000040).build();
        auto seen = fetch(*request);
        EXPECT_EQ(seen->successes, 0);
        EXPECT_EQ(seen->errors, 1);
        ASSERT_TRUE(seen->error);
        EXPECT_EQ(seen->error->errorCode(), c.code);
        // Checks only that there is some text; the wording is left open.
        EXPECT_FALSE(seen->error->errorDescription().empty());
        EXPECT_EQ(request->messageID(), 40);
        EXPECT_EQ(request->timeStamp(), 1700000040);
        EXPECT_TRUE(request->hasMore());
        EXPECT_FALSE(request->isRequestInProgress());
    }
}

// The cursor says which start point moves, and the direction says which end of the page it takes:
// smallest for previous, largest for next. The new value comes from the messages, as the sentAt
// cases show: their cursor value is 1, yet the start moves to 1700000130 or 1700000101.
TEST_F(MessagesRequestTest, ACursorNamedByItsFieldMovesTheStartPoint) {
    struct Case {
        const char* name;
        Json cursor;
        Direction direction;
        std::int64_t messageID;
        std::int64_t timeStamp;
        // 0 means no thread: the cases that leave it so page by message id.
        std::int64_t parentId = 0;
    };
    for (const Case& c : {
             Case{"field id, prepend",
                  {{"field", "id"}, {"value", 101}, {"affix", "prepend"}},
                  Direction::previous,
                  101,
                  7},
             Case{"field id, append",
                  {{"field", "id"}, {"value", 130}, {"affix", "append"}},
                  Direction::next,
                  130,
                  7},
             Case{"key id", {{"id", "101"}, {"affix", "prepend"}}, Direction::previous, 101, 7},
             Case{"field sentAt",
                  {{"field", "sentAt"}, {"value", 1}, {"affix", "append"}},
                  Direction::next,
                  3,
                  1700000130},
             Case{"key sentAt", {{"sentAt", 1}, {"affix", "prepend"}}, Direction::previous, 3, 1700000101},
             Case{"a field of another kind",
                  {{"field", "updatedAt"}, {"affix", "prepend"}},
                  Direction::previous,
                  3,
                  7},
             // A thread's query takes no message id: its sent time moves instead.
             Case{"a thread, field id, prepend",
                  {{"field", "id"}, {"value", 101}, {"affix", "prepend"}},
                  Direction::previous,
                  3,
                  1700000101,
                  5},
             Case{"a thread, key id, append",
                  {{"id", "130"}, {"affix", "append"}},
                  Direction::next,
                  3,
                  1700000130,
                  5},
             Case{"a thread, a field of another kind",
                  {{"field", "updatedAt"}, {"affix", "prepend"}},
                  Direction::previous,
                  3,
                  7,
                  5},
         }) {
        SCOPED_TRACE(c.name);
        // Out of order on purpose: the page's smallest and largest, not its first and last, count.
        Json list = messages(102, 129);
        // 102..129 is 28 messages; 130 at index 5 and 101 at the end make 30, with both extremes
        // away from the places where a sorted page would have them.
        list.insert(list.begin() + 5, test::textMessageJson(130, "u2", "u1", "hi"));
        list.push_back(test::textMessageJson(101, "u2", "u1", "hi"));
        answer(page(list, c.cursor));
        // Starts at id 3 and time 7, so a case that expects 3 or 7 says that this value did not
        // move.
        auto request =
            Builder().setUid("u2").setMessageID(3).setTimeStamp(7).setParentMessageId(c.parentId).build();
        EXPECT_EQ(fetch(*request, c.direction)->ids.size(), 30u);
        EXPECT_EQ(request->messageID(), c.messageID);
        EXPECT_EQ(request->timeStamp(), c.timeStamp);
        EXPECT_TRUE(request->hasMore());
        // The request keeps the cursor under its own keys but without "affix", which each fetch
        // sets from its direction.
        Json without = c.cursor;
        without.erase("affix");
        EXPECT_EQ(request->cursors(), without);
    }
}

TEST_F(MessagesRequestTest, MessageIdsBelowOneMoveNoStartPointNorTheStoredLatestId) {
    // Text messages with these ids ("x" is read as 0) and sent times.
    auto listOf = [](const std::vector<std::pair<std::string, std::int64_t>>& messages) {
        Json list = Json::array();
        for (const auto& [id, sentAt] : messages) {
            // The sample's own id and sent time are overwritten; the id is written as a string so
            // that text which is no number can be tried.
            Json m = test::textMessageJson(1, "u2", "u1", "hi");
            m["id"] = id;
            m["sentAt"] = sentAt;
            list.push_back(std::move(m));
        }
        return list;
    };
    // Has no "value", so a start point that moves can only come from the messages.
    const Json byId = {{"field", "id"}, {"affix", "prepend"}};
    const Json bySentAt = {{"sentAt", 1}, {"affix", "prepend"}};
    struct Case {
        const char* name;
        Json list;
        Json cursor;
        Direction direction;
        std::int64_t messageID;
        std::int64_t timeStamp;
        std::optional<std::int64_t> storedLatest;
    };
    // In the first case the ids read as -5, 0, 12 and 15: the start moves to 12 and 15 is stored.
    // In the third, 10 and 20 are the earliest sent times but belong to ids below one, so 92 is
    // taken. In the last, the sent time 0 is passed over for 93.
    const std::vector<Case> cases = {
        {"older: the smallest id of 1 or more", listOf({{"-5", 90}, {"x", 91}, {"12", 92}, {"15", 93}}), byId,
         Direction::previous, 12, 70, 15},
        {"newer: no id of 1 or more keeps the start point and the stored id", listOf({{"-5", 90}, {"x", 91}}),
         byId, Direction::next, 50, 70, std::nullopt},
        {"by sent time: messages without an id of 1 or more count for nothing",
         listOf({{"-5", 10}, {"x", 20}, {"12", 92}, {"15", 93}}), bySentAt, Direction::previous, 50, 92, 15},
        {"by sent time: a sent time below 1 counts for nothing", listOf({{"12", 0}, {"15", 93}}), bySentAt,
         Direction::previous, 50, 93, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDKUserDefaults().setInt(SDKUserDefaults::KEY_LATEST_MESSAGE_ID, std::nullopt);
        answer(page(c.list, c.cursor));
        auto request = Builder().setUid("u2").setMessageID(50).setTimeStamp(70).build();
        auto seen = fetch(*request, c.direction);
        EXPECT_EQ(seen->successes, 1);
        // Messages with such ids are still handed to the caller; they are left out only of the
        // paging and the stored id.
        EXPECT_EQ(seen->ids.size(), c.list.size());
        EXPECT_EQ(request->messageID(), c.messageID);
        EXPECT_EQ(request->timeStamp(), c.timeStamp);
        EXPECT_EQ(storedLatestId(), c.storedLatest);
        // The public getter reports 0 where the stored value is empty.
        EXPECT_EQ(Palvero::getLastDeliveredMessageId(), c.storedLatest.value_or(0));
    }
}

// An overlapping fetch is dropped silently in either direction: no error, no request. A caller
// that waits for one answer per call would wait forever.
TEST_F(MessagesRequestTest, AFetchWhileOneIsUnderWayGetsNoAnswerAndSendsNothing) {
    answer(page(messages(1, 30)));
    // Keeps the reply back, so the first fetch is still open when the other two are made.
    http->hold(true);
    auto request = Builder().setUid("u2").build();
    auto first = start(*request, Direction::next);
    auto second = start(*request, Direction::next);
    auto third = start(*request, Direction::previous);
    EXPECT_TRUE(request->isRequestInProgress());
    http->release();
    loop->runPending();
    EXPECT_EQ(first->successes, 1);
    EXPECT_EQ(first->ids.size(), 30u);
    for (const auto& other : {second, third}) EXPECT_EQ(other->successes + other->errors, 0);
    EXPECT_EQ(http->requestCount(), 1u);
    EXPECT_FALSE(request->isRequestInProgress());
}

TEST_F(MessagesRequestTest, AReplyForAReleasedRequestOrAnEndedSessionReachesNoStoredState) {
    answer(page(messages(1, 30)));
    http->hold(true);
    auto released = Builder().setUid("u2").build();
    auto seenReleased = start(*released, Direction::previous);
    // Drops the only owner while the reply is held. The reply must then run neither callback nor
    // store anything, where a live request would have stored 30.
    released.reset();
    http->release();
    loop->runPending();
    EXPECT_EQ(seenReleased->successes + seenReleased->errors, 0);
    EXPECT_FALSE(storedLatestId());

    http->hold(true);
    auto request = Builder().setUid("u2").build();
    auto seen = start(*request, Direction::previous);
    // The session ends between sending and reply. Unlike the released request, this one still gets
    // its answer, but as an error, and the page it received is not applied.
    detail::endSession();  // a logout
    http->release();
    loop->runPending();
    EXPECT_EQ(seen->successes, 0);
    EXPECT_EQ(seen->errors, 1);
    EXPECT_EQ(seen->error->errorCode(), "ERROR_USER_NOT_LOGGED_IN");
    EXPECT_FALSE(storedLatestId());
    // 0 is the unset start point: the reply did not move it.
    EXPECT_EQ(request->messageID(), 0);
    EXPECT_FALSE(request->isRequestInProgress());
}

TEST_F(MessagesRequestTest, RestFailuresReachOnErrorOnce) {
    auto request = Builder().setGuid("g1").build();
    reachable->setReachable(false);
    // start() without running the loop: being offline is reported before the call returns.
    auto offline = start(*request, Direction::previous);
    EXPECT_EQ(offline->errors, 1);
    EXPECT_EQ(offline->error->errorCode(), "ERROR_INTERNET_UNAVAILABLE");
    reachable->setReachable(true);
    // From here the service refuses with its own error body, whose code and message must reach the
    // caller unchanged. The same request is used again, which also shows that the offline failure
    // left it free.
    http->setHandler([](const platform::HttpRequest&) {
        platform::HttpResponse r;
        r.status = 400;
        r.body = R"({"error":{"code":"ERR_GUID_NOT_FOUND","message":"no such group"}})";
        return r;
    });
    auto missing = fetch(*request, Direction::next);
    EXPECT_EQ(missing->errors, 1);
    EXPECT_EQ(missing->successes, 0);
    EXPECT_EQ(missing->error, PalveroException("ERR_GUID_NOT_FOUND", "no such group"));
    // A failed fetch does not count as the end of the list, so the caller may try again.
    EXPECT_TRUE(request->hasMore());
    EXPECT_FALSE(request->isRequestInProgress());
}

}  // namespace
}  // namespace palvero::detail
