// The conversation family: argument checks, the conversation replies and the folding of unread counts.
#include "FacadeFixture.hpp"
#include "palvero/model/Conversation.hpp"

namespace palvero::testing {
namespace {

using CT = Palvero::ConversationType;

// What one operation reported: every callback call, as text.
struct Reported {
    // In call order. Tests compare the full list, so a missing, doubled or wrong kind of answer
    // fails, which the other fields alone could not show.
    std::vector<std::string> calls;
    // Stays unset until a success arrives, so "no counts" differs from an empty counts object.
    std::optional<Json> counts;
    std::shared_ptr<Conversation> conversation;
    // Unset both when no error was reported and when an error callback came without an exception;
    // the text in calls tells the two apart.
    std::optional<PalveroException> error;
};

// Works with a fake HTTP layer: answerWith() fixes the reply, an operation is called,
// loop->runPending() delivers the answer into a Reported, and sent() lists what went out.
class ConversationApiTest : public FacadeTest {
  protected:
    // The login is stored before start-up, so the library comes up with alice as its user. The
    // mark is taken last, which keeps any request made by start-up out of sent().
    void SetUp() override {
        FacadeTest::SetUp();
        storeLogin("alice");
        ASSERT_EQ(startUp(), "");
        mark = http->requestCount();
    }

    // The same reply goes to whatever is requested until another handler replaces it. Reply and
    // status are captured by value because the handler runs later, when the caller's temporaries
    // are gone.
    void answerWith(const Json& reply, long status = 200) {
        http->setHandler([reply, status](const platform::HttpRequest&) {
            platform::HttpResponse r;
            r.status = status;
            r.headers = {{"Content-Type", "application/json"}};
            r.body = reply.dump();
            return r;
        });
    }

    // "METHOD path?query" after the API version of every request sent (the heartbeat left out).
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        const auto all = http->requests();
        // Cuts each URL behind the version: "/v3.0" has five characters, so
        // ".../v3.0/users/bob/conversation" sent with GET becomes "GET /users/bob/conversation".
        // Heartbeats are dropped because they are not part of the operation under test.
        for (std::size_t i = mark; i < all.size(); ++i)
            if (!all[i].url.ends_with("/ping"))
                out.push_back(all[i].method + " " + all[i].url.substr(all[i].url.find("/v3.0") + 5));
        return out;
    }
    // Requests before this index are left out of sent().
    std::size_t mark = 0;

    // Like the three helpers below, this captures the Reported by reference, so it must live until
    // the loop has delivered the answer.
    Palvero::UnreadCountCallback countsTo(Reported& out) {
        return [&out](const Json& counts) {
            out.calls.push_back("success");
            out.counts = counts;
        };
    }
    Palvero::OptionalErrorCallback optionalErrorTo(Reported& out) {
        return [&out](const std::optional<PalveroException>& e) {
            out.calls.push_back("error:" + (e ? e->errorCode() : std::string("<none>")));
            out.error = e;
        };
    }
    // The plain form, used for deleteConversation(), where an exception is always passed.
    Palvero::ErrorCallback errorTo(Reported& out) {
        return [&out](const PalveroException& e) {
            out.calls.push_back("error:" + e.errorCode());
            out.error = e;
        };
    }
    Palvero::ConversationCallback conversationTo(Reported& out) {
        return [&out](const std::shared_ptr<Conversation>& c) {
            out.calls.push_back("success");
            out.conversation = c;
        };
    }
};

// Each row makes one bad call, and the answer is compared before the loop is run, so it must have
// come during the call itself.
TEST_F(ConversationApiTest, ArgumentChecksAnswerAtOnceAndSendNothing) {
    struct Case {
        const char* name;
        std::function<void(Reported&)> call;
        const char* code;
        // Null where the text is not compared; such rows check the code alone.
        const char* message;
    };
    // Records nothing, so a delete that wrongly succeeded would leave the call list empty and fail
    // the comparison with the expected error.
    auto ignoreText = [](const std::string&) {};
    const std::vector<Case> cases = {
        {"get: empty id",
         [&](Reported& r) { Palvero::getConversation("", CT::user, conversationTo(r), optionalErrorTo(r)); },
         "ERROR_INVALID_CONVERSATION_WITH",
         "Invalid conversationWith. Please provide a valid value for conversationWith"},
        {"get: empty id is checked before type none",
         [&](Reported& r) { Palvero::getConversation("", CT::none, conversationTo(r), optionalErrorTo(r)); },
         "ERROR_INVALID_CONVERSATION_WITH", nullptr},
        {"get: type none",
         [&](Reported& r) {
             Palvero::getConversation("bob", CT::none, conversationTo(r), optionalErrorTo(r));
         },
         "ERROR_INVALID_CONVERSATION_TYPE",
         "Invalid conversationType. Please provide a valid value for conversationWith"},
        {"get: a type cast from another number",
         [&](Reported& r) {
             // An enum can hold a number with no named value behind it, so the check has to refuse
             // more than CT::none.
             Palvero::getConversation("bob", static_cast<CT>(7), conversationTo(r), optionalErrorTo(r));
         },
         "ERROR_INVALID_CONVERSATION_TYPE", nullptr},
        {"delete: empty id",
         [&](Reported& r) { Palvero::deleteConversation("", CT::group, ignoreText, errorTo(r)); },
         "ERROR_INVALID_CONVERSATION_WITH", nullptr},
        {"delete: type none",
         [&](Reported& r) { Palvero::deleteConversation("g1", CT::none, ignoreText, errorTo(r)); },
         "ERROR_INVALID_CONVERSATION_TYPE", nullptr},
        {"count for user: empty uid",
         [&](Reported& r) {
             Palvero::getUnreadMessageCountForUser("", false, countsTo(r), optionalErrorTo(r));
         },
         "ERROR_INVALID_UID", "Please provide a valid UID"},
        {"count for group: empty guid",
         [&](Reported& r) {
             Palvero::getUnreadMessageCountForGroup("", true, countsTo(r), optionalErrorTo(r));
         },
         "ERROR_INVALID_GUID", "Please provide a valid GUID"},
        // An id that is blank once trimmed would be sent as an empty path segment.
        {"get: blank id",
         [&](Reported& r) {
             // The emptiness check has to look at the trimmed id: three blanks are not an empty
             // string, yet nothing is left of them for the path.
             Palvero::getConversation("   ", CT::group, conversationTo(r), optionalErrorTo(r));
         },
         "ERROR_INVALID_CONVERSATION_WITH", nullptr},
        {"get: blank id is checked before type none",
         [&](Reported& r) {
             // Both arguments are bad here, and the expected code names the id, which fixes the
             // order of the checks for blank ids as well as empty ones.
             Palvero::getConversation(" \n", CT::none, conversationTo(r), optionalErrorTo(r));
         },
         "ERROR_INVALID_CONVERSATION_WITH", nullptr},
        {"delete: blank id",
         [&](Reported& r) { Palvero::deleteConversation("\t\r\n ", CT::user, ignoreText, errorTo(r)); },
         "ERROR_INVALID_CONVERSATION_WITH", nullptr},
        {"count for user: blank uid",
         [&](Reported& r) {
             Palvero::getUnreadMessageCountForUser(" ", false, countsTo(r), optionalErrorTo(r));
         },
         "ERROR_INVALID_UID", "Please provide a valid UID"},
        {"count for group: blank guid",
         [&](Reported& r) {
             Palvero::getUnreadMessageCountForGroup("\n\t", true, countsTo(r), optionalErrorTo(r));
         },
         "ERROR_INVALID_GUID", "Please provide a valid GUID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reported r;
        c.call(r);
        EXPECT_EQ(r.calls, std::vector<std::string>{std::string("error:") + c.code});
        // The second condition guards the dereference: if the call reported no exception, the
        // comparison above has already failed and the test goes on to the next row.
        if (c.message && r.error) {
            EXPECT_EQ(r.error->errorDescription(), c.message);
        }
    }
    // Null callbacks are allowed.
    Palvero::getConversation("", CT::user, nullptr, nullptr);
    // With nobody to tell, the refused call must simply return, without invoking the empty
    // callback.
    Palvero::deleteConversation("", CT::user, nullptr, nullptr);
    // Gives anything queued a chance to go out first; without it, a request still waiting in the
    // loop would escape the check below.
    loop->runPending();
    EXPECT_TRUE(sent().empty());
}

// One call per operation, compared as a list, so both the address of each request and the order of
// sending are fixed.
TEST_F(ConversationApiTest, IdsAreTrimmedAndPickThePath) {
    // The content of the reply does not matter here: all operations share one Reported, and its
    // contents are not examined.
    answerWith({{"data", Json::array()}});
    Reported r;
    Palvero::getConversation(" bob\n", CT::user, conversationTo(r), optionalErrorTo(r));
    Palvero::deleteConversation(
        "\tg1 ", CT::group, [](const std::string&) {}, errorTo(r));
    // Passing true for the blocked-users flag adds hideMessagesFromBlockedUsers=1 to the query;
    // passing false leaves the parameter out rather than sending a zero.
    Palvero::getUnreadMessageCountForUser(" bob ", true, countsTo(r), optionalErrorTo(r));
    Palvero::getUnreadMessageCountForGroup("g1\r\n", false, countsTo(r), optionalErrorTo(r));
    // The count over everything carries no receiverType, while the two calls after it add "user"
    // or "group" to the same path.
    Palvero::getUnreadMessageCount(false, countsTo(r), optionalErrorTo(r));
    Palvero::getUnreadMessageCountForAllUsers(true, countsTo(r), optionalErrorTo(r));
    Palvero::getUnreadMessageCountForAllGroups(false, countsTo(r), optionalErrorTo(r));
    loop->runPending();
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "GET /users/bob/conversation",
                          "DELETE /groups/g1/conversation",
                          "GET /users/bob/messages?unread=1&count=1&hideMessagesFromBlockedUsers=1",
                          "GET /groups/g1/messages?unread=1&count=1",
                          "GET /messages?unread=1&count=1",
                          "GET /messages?receiverType=user&unread=1&count=1&hideMessagesFromBlockedUsers=1",
                          "GET /messages?receiverType=group&unread=1&count=1",
                      }));
}

TEST_F(ConversationApiTest, ConversationReplies) {
    // An empty object: not found, with the id as the caller gave it and the kind's text.
    answerWith({{"data", Json::object()}});
    Reported notFound;
    // The id has a leading blank that must survive into the error text. That is why the expected
    // message has two spaces before "g7": one from the sentence and one from the id.
    Palvero::getConversation(" g7", CT::group, conversationTo(notFound), optionalErrorTo(notFound));
    loop->runPending();
    ASSERT_EQ(notFound.calls, std::vector<std::string>{"error:ERROR_CONVERSATION_NOT_FOUND"});
    EXPECT_EQ(notFound.error->errorDescription(),
              "Conversation not found for conversationWith  g7 and conversationType group");

    // The unread count is sent as the text "3" and must still arrive as the number 3 in the
    // conversation.
    answerWith({{"data",
                 {{"conversationId", "alice_user_bob"},
                  {"conversationType", "user"},
                  {"unreadMessageCount", "3"},
                  {"conversationWith", {{"uid", "bob"}, {"name", "Bob"}}}}}});
    Reported found;
    Palvero::getConversation("bob", CT::user, conversationTo(found), optionalErrorTo(found));
    loop->runPending();
    ASSERT_EQ(found.calls, std::vector<std::string>{"success"});
    EXPECT_EQ(found.conversation->conversationId(), "alice_user_bob");
    EXPECT_EQ(found.conversation->unreadMessageCount(), 3);

    // A "data" value of another shape is no conversation; valid JSON gives no error to name.
    answerWith({{"data", Json::array({1})}});
    // The reply set above is an array holding a number, neither an empty object nor a
    // conversation. It must not be reported as "not found", so no code is expected.
    Reported wrongShape;
    Palvero::getConversation("bob", CT::user, conversationTo(wrongShape), optionalErrorTo(wrongShape));
    loop->runPending();
    EXPECT_EQ(wrongShape.calls, std::vector<std::string>{"error:<none>"});

    // The service's own error code has to pass through unchanged, for the callback with an
    // optional exception as well as for the plain one.
    answerWith({{"error", {{"code", "ERR_CONVERSATION_NOT_ACCESSIBLE"}, {"message", "no"}}}}, 403);
    Reported refused;
    Palvero::getConversation("bob", CT::user, conversationTo(refused), optionalErrorTo(refused));
    Reported refusedDelete;
    Palvero::deleteConversation(
        "bob", CT::user, [&](const std::string&) { refusedDelete.calls.push_back("success"); },
        errorTo(refusedDelete));
    // One run answers both requests, since the same refusal is served to each.
    loop->runPending();
    EXPECT_EQ(refused.calls, std::vector<std::string>{"error:ERR_CONVERSATION_NOT_ACCESSIBLE"});
    EXPECT_EQ(refusedDelete.calls, std::vector<std::string>{"error:ERR_CONVERSATION_NOT_ACCESSIBLE"});

    // Deleting reads no body: any answer with data is a success.
    answerWith(Json::array());
    // Success and error both write to this list, so the single expected text also rules out an
    // additional error call.
    std::vector<std::string> deleted;
    Palvero::deleteConversation(
        "bob", CT::user, [&](const std::string& text) { deleted.push_back(text); },
        [&](const PalveroException& e) { deleted.push_back(e.errorCode()); });
    loop->runPending();
    EXPECT_EQ(deleted, std::vector<std::string>{"Conversation deleted successfully."});
}

// The same entries are folded in two ways: by type and then id for the overall count, and by id
// alone for the four narrower operations.
TEST_F(ConversationApiTest, UnreadCountsAreFoldedIntoObjects) {
    // The two user entries are separated by a group entry, so the fold cannot depend on entries of
    // one type being next to each other.
    const Json mixed = Json::array({
        {{"entityType", "user"}, {"entityId", "a"}, {"count", 2}},
        {{"entityType", "group"}, {"entityId", "g"}, {"count", 5}},
        {{"entityType", "user"}, {"entityId", "b"}, {"count", 1}},
    });
    struct Case {
        const char* name;
        Json data;
        // Entity type first, then id to count, as in {"user": {"a": 2, "b": 1}, "group": {"g":
        // 5}}.
        Json grouped;  // what getUnreadMessageCount answers
        // The same data without the type level: {"a": 2, "b": 1, "g": 5}.
        Json flat;     // what the four other count operations answer
    };
    // Some results are easy to miss. A count of 0 is kept, not dropped. A repeated id is
    // overwritten, not summed: 2 and then 7 gives 7. An entry with a type but an unusable count or
    // id still creates its type, which is why "user" appears as an empty object, while the text
    // "4" and the fraction 2.5 are not converted.
    const std::vector<Case> cases = {
        {"grouped by type, flat over all",
         mixed,
         {{"user", {{"a", 2}, {"b", 1}}}, {"group", {{"g", 5}}}},
         {{"a", 2}, {"b", 1}, {"g", 5}}},
        {"a repeated id keeps the later count",
         Json::array({{{"entityType", "user"}, {"entityId", "a"}, {"count", 2}},
                      {{"entityType", "user"}, {"entityId", "a"}, {"count", 7}}}),
         {{"user", {{"a", 7}}}},
         {{"a", 7}}},
        {"the id key in any letter case",
         Json::array({{{"entityType", "user"}, {"EntityID", "c"}, {"count", 3}},
                      {{"entityType", "user"}, {"entityid", "d"}, {"count", 0}}}),
         {{"user", {{"c", 3}, {"d", 0}}}},
         {{"c", 3}, {"d", 0}}},
        {"entries without an integer count or a text id add nothing",
         Json::array({{{"entityType", "user"}, {"entityId", "t"}, {"count", "4"}},
                      {{"entityType", "user"}, {"entityId", "f"}, {"count", 2.5}},
                      {{"entityType", "user"}, {"entityId", "n"}},
                      {{"entityType", "user"}, {"entityId", 12}, {"count", 1}},
                      {{"entityType", "user"}, {"entityIdx", "x"}, {"count", 1}},
                      {{"entityType", "group"}, {"entityId", "ok"}, {"count", 9}}}),
         {{"user", Json::object()}, {"group", {{"ok", 9}}}},
         {{"ok", 9}}},
        {"an entry without a type counts only in the flat form",
         Json::array({{{"entityId", "a"}, {"count", 1}}}),
         Json::object(),
         {{"a", 1}}},
        {"an empty list", Json::array(), Json::object(), Json::object()},
    };
    using Op =
        std::function<void(const Palvero::UnreadCountCallback&, const Palvero::OptionalErrorCallback&)>;
    // All four get the same reply, including entries that don't match their own question. The call
    // for user "a" still answers with group "g" in the flat form, so the fold keeps whatever the
    // service returned and does no filtering.
    const std::vector<std::pair<const char*, Op>> flatOps = {
        {"user", [](auto& s, auto& e) { Palvero::getUnreadMessageCountForUser("a", false, s, e); }},
        {"group", [](auto& s, auto& e) { Palvero::getUnreadMessageCountForGroup("g", false, s, e); }},
        {"all users", [](auto& s, auto& e) { Palvero::getUnreadMessageCountForAllUsers(false, s, e); }},
        {"all groups", [](auto& s, auto& e) { Palvero::getUnreadMessageCountForAllGroups(false, s, e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays installed for the overall count and for the four flat operations that follow, so
        // all five read identical data.
        answerWith({{"data", c.data}});
        Reported grouped;
        Palvero::getUnreadMessageCount(false, countsTo(grouped), optionalErrorTo(grouped));
        loop->runPending();
        EXPECT_EQ(grouped.calls, std::vector<std::string>{"success"});
        // The expected value is compared with an optional, so counts that never arrived differ
        // from an expected empty object.
        EXPECT_EQ(grouped.counts, c.grouped);
        for (const auto& [name, op] : flatOps) {
            // Nested inside the trace of the case, so a failure message names both the data and
            // the operation.
            SCOPED_TRACE(name);
            Reported flat;
            op(countsTo(flat), optionalErrorTo(flat));
            loop->runPending();
            EXPECT_EQ(flat.calls, std::vector<std::string>{"success"});
            EXPECT_EQ(flat.counts, c.flat);
        }
    }
}

// Separates two kinds of bad reply: valid JSON of the wrong shape has no exception to pass on,
// while text that does not parse has one with a code.
TEST_F(ConversationApiTest, UnreadCountRepliesOfAnotherShapeAreErrors) {
    struct Case {
        const char* name;
        // Raw text rather than a Json value, because one of the rows is not valid JSON and could
        // not be built as one.
        std::string body;
        std::string expected;
    };
    // In the second row the first entry is fine by itself, but the number after it makes the whole
    // reply an error and no partial counts are delivered. That is stricter than for an object with
    // an unusable field, which is merely passed over.
    const std::vector<Case> cases = {
        {"data is an object", R"({"data": {"a": 1}})", "error:<none>"},
        {"a list holding a non-object", R"({"data": [{"entityId": "a", "count": 1}, 3]})", "error:<none>"},
        {"no data", R"({"other": []})", "error:<none>"},
        {"not JSON", "[[", "error:ERROR_JSON_EXCEPTION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler gets its own copy of the body and so does not depend on the loop variable.
        http->setHandler([body = c.body](const platform::HttpRequest&) {
            platform::HttpResponse r;
            r.status = 200;
            r.body = body;
            return r;
        });
        Reported r;
        Palvero::getUnreadMessageCount(false, countsTo(r), optionalErrorTo(r));
        loop->runPending();
        EXPECT_EQ(r.calls, std::vector<std::string>{c.expected});
    }
    // Without a login the request is not sent.
    defaults().setString(detail::SDKUserDefaults::KEY_UID, std::nullopt);
    // Moved forward past the requests of the table above, so sent() covers just the call made
    // without a login.
    mark = http->requestCount();
    Reported r;
    Palvero::getUnreadMessageCountForAllUsers(false, countsTo(r), optionalErrorTo(r));
    // Compared before the loop runs: the missing login is reported during the call, like a bad
    // argument. The run that follows then shows that nothing had been queued either.
    EXPECT_EQ(r.calls, std::vector<std::string>{"error:ERROR_USER_NOT_LOGGED_IN"});
    loop->runPending();
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace palvero::testing
