// The user family: argument checks, the replies of create, get, update and block, and what the
// logged-in user's own update leaves in the suite, the secure store and the cache.
#include "FacadeFixture.hpp"
#include "palvero/model/User.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;

// Runs the user calls of the facade as the logged-in user alice, with canned HTTP replies, and
// checks the requests sent, the callbacks and what is left in storage. The fixture restores a
// stored login through a real start-up, and each test then sets its replies, makes the call and
// runs the loop before it looks at the results. An update of alice's own user can change four
// places: the plain suite, the secure store, the CurrentUser row and the user held in memory. The
// helpers read the first three directly, so a test can tell them apart.
class UserApiTest : public FacadeTest {
  protected:
    void SetUp() override {
        FacadeTest::SetUp();
        storeLogin("alice");
        ASSERT_EQ(startUp(), "");
        loop->runPending();
        // Counted only after the loop has run, so that requests the start-up left pending are
        // included. userRequests() cuts off exactly this many; a request sent in SetUp below this
        // line would appear in the tests' own counts.
        startUpRequests = http->requestCount();
    }
    std::size_t startUpRequests = 0;
    // Sets the reply for all later requests until the next call. The data is copied into the
    // handler, so a temporary may be passed, and it is the whole body: the caller writes the
    // "data" envelope itself.
    void answerWith(const Json& data, long status = 200) {
        http->setHandler([data, status](const platform::HttpRequest&) {
            platform::HttpResponse r;
            r.status = status;
            r.headers = {{"Content-Type", "application/json"}};
            r.body = data.dump();
            return r;
        });
    }
    // The requests sent since the start-up (which sends some of its own).
    std::vector<platform::HttpRequest> userRequests() const {
        auto all = http->requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(startUpRequests), all.end()};
    }
    static std::optional<std::string> header(const platform::HttpRequest& r, const std::string& name) {
        for (const auto& [field, value] : r.headers)
            if (field == name) return value;
        return std::nullopt;
    }
    // Everything the plain suite holds, as one text.
    static std::string suiteText() {
        // Goes to the key-value suite underneath and walks its own keys instead of using the typed
        // getters, so a token written under an unexpected key shows up as well.
        auto suite = defaults().defaults();
        Json all = Json::object();
        for (const auto& key : suite->keys()) all[key] = *suite->value(key);
        return all.dump();
    }
    // An absent item gives nullopt, which lets a test compare the document before and after a
    // call, or check that it is gone.
    static std::optional<Json> secureDocument(std::string_view key) {
        auto item = platform::secureStore()->get(key);
        if (!item.present()) return std::nullopt;
        return Json::parse(item.value);
    }
    static std::string rowName() {
        auto row = detail::CurrentUserRepo().getCurrentUser();
        return row && row->name() ? *row->name() : "<none>";
    }
};

TEST_F(UserApiTest, ArgumentChecksAnswerAtOnceAndSendNothing) {
    // Builds the user through its setters so that the uid or the name can be absent, not just
    // blank. The default name keeps the uid rows valid in everything but the uid.
    auto user = [](std::optional<std::string> uid, std::optional<std::string> name = "Ann") {
        auto u = std::make_shared<User>();
        u->setUid(std::move(uid));
        u->setName(std::move(name));
        return u;
    };
    // Each row pairs a call with the error code it has to report; the success callback in all of
    // them is the fixture's never.
    const std::vector<Refusal> table = {
        {[&](auto& e) { Palvero::createUserApiKey(nullptr, "key", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::createUserApiKey(user(""), "key", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::createUserAuthKey(user(" \n\t"), "key", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::createUserAuthKey(user(std::nullopt), "key", never, e); },
         "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::updateUserApiKey(user("  "), "key", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::updateUserAuthKey(user(""), "key", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::updateCurrentUserDetails(user("alice", std::nullopt), never, e); },
         "ERROR_INVALID_USER_NAME"},
        {[&](auto& e) { Palvero::updateCurrentUserDetails(nullptr, never, e); }, "ERROR_INVALID_USER_NAME"},
        {[&](auto& e) { Palvero::getUser("", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::getUser(" \r\n", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::blockUsers({}, never, e); }, "ERROR_ARRAY_IS_EMPTY"},
        {[&](auto& e) { Palvero::unblockUsers({}, never, e); }, "ERROR_ARRAY_IS_EMPTY"},
        {[&](auto& e) {
             // The removal lasts for the rest of the test, so this row stands last. The user
             // passed is valid, which leaves the missing token as the only reason to refuse.
             defaults().remove(SDKUserDefaults::KEY_TOKEN);
             Palvero::updateCurrentUserDetails(user("alice"), never, e);
         },
         "ERROR_USER_NOT_LOGGED_IN"},
    };
    ASSERT_NO_FATAL_FAILURE(expectRefusals(table, "Array of users cannot be empty"));
    // Runs the loop before counting, so that a request that was merely queued would still be
    // noticed.
    loop->runPending();
    EXPECT_TRUE(userRequests().empty());
}

TEST_F(UserApiTest, CreateTrimsTheUidOnTheUserAndStoresNothing) {
    answerWith({{"data", {{"uid", "bob"}, {"name", "Bob"}}}});
    auto bob = std::make_shared<User>(" bob\n", "Bob");
    const auto documentBefore = secureDocument(SDKUserDefaults::user_object);
    std::shared_ptr<User> created;
    Palvero::createUserApiKey(
        bob, "app-key", [&](const std::shared_ptr<User>& u) { created = u; },
        [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); });
    // Checked before the loop runs: the call trims the uid on the caller's own User object at
    // once, " bob\n" becoming "bob", without waiting for the reply.
    EXPECT_EQ(bob->uid(), "bob");
    loop->runPending();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name(), "Bob");
    auto requests = userRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Json::parse(*requests[0].body)["uid"], "bob");
    EXPECT_EQ(header(requests[0], "apiKey"), "app-key");
    // Creating bob must not touch the session of alice, so her document is unchanged and her row
    // still says "Ann".
    EXPECT_EQ(secureDocument(SDKUserDefaults::user_object), documentBefore);
    EXPECT_EQ(rowName(), "Ann");
}

TEST_F(UserApiTest, OwnUpdateKeepsTheTokensInTheSecureStoreAndRefreshesTheCache) {
    // Both tokens have values that occur nowhere else in the test, so a plain text search of the
    // suite is enough to find a leak.
    answerWith(
        {{"data", {{"uid", "alice"}, {"name", ""}, {"jwt", "jwt-renewed"}, {"authToken", "auth-in-reply"}}}});
    auto me = std::make_shared<User>("alice", "");  // an empty name is sent
    std::shared_ptr<User> updated;
    Palvero::updateCurrentUserDetails(
        me, [&](const std::shared_ptr<User>& u) { updated = u; },
        [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); });
    loop->runPending();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->name(), "");

    auto requests = userRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_TRUE(requests[0].url.ends_with("/me"));
    // The own update is authorised with the token of the stored login; no key is passed in, unlike
    // the ApiKey and AuthKey calls.
    EXPECT_EQ(header(requests[0], "authToken"), "token-alice");

    // Neither token, nor the user document that carries them, is in the plain suite.
    const std::string suite = suiteText();
    EXPECT_EQ(suite.find("jwt-renewed"), std::string::npos) << suite;
    EXPECT_EQ(suite.find("auth-in-reply"), std::string::npos) << suite;
    EXPECT_EQ(suite.find("user_Object"), std::string::npos) << suite;
    auto document = secureDocument(SDKUserDefaults::user_object);
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["name"], "");
    EXPECT_EQ(platform::secureStore()->get(SDKUserDefaults::KEY_JWT).value, "jwt-renewed");

    // The row and the user in memory have to follow the document, or the three would disagree
    // about the name.
    EXPECT_EQ(rowName(), "");
    ASSERT_TRUE(Palvero::getLoggedInUser());
    EXPECT_EQ(Palvero::getLoggedInUser()->name(), "");
}

TEST_F(UserApiTest, AnUpdateReplyWithoutARealtimeTokenKeepsTheOneHeld) {
    answerWith({{"data", {{"uid", "alice"}, {"name", "Ann Key"}}}});
    // This goes out with an app key, but the uid is that of the logged-in user, so the reply is
    // stored like an own update.
    Palvero::updateUserAuthKey(
        std::make_shared<User>("alice", "Ann Key"), "app-key", [](const auto&) {},
        [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); });
    loop->runPending();
    EXPECT_EQ(defaults().getJWT(), "jwt-alice");
    auto document = secureDocument(SDKUserDefaults::user_object);
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["name"], "Ann Key");
    // The reply has no jwt, so the document takes the new name from it and keeps the held
    // "jwt-alice". Storing the reply as it came would lose the token from the document.
    EXPECT_EQ((*document)["jwt"], "jwt-alice");
    EXPECT_EQ(rowName(), "Ann Key");
    EXPECT_EQ(Palvero::getLoggedInUser()->name(), "Ann Key");
}

TEST_F(UserApiTest, WithoutACacheRowTheLoggedInUserStillShowsTheUpdate) {
    {
        // The inner scope ends the statement and the session before the update starts its own work
        // on the same database.
        auto session = detail::DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        auto drop = session.query("DELETE FROM CurrentUser;", {});
        ASSERT_TRUE(drop);
        drop->step();
    }
    answerWith({{"data", {{"uid", "alice"}, {"name", "Ann Row"}}}});
    Palvero::updateCurrentUserDetails(
        std::make_shared<User>("alice", "Ann Row"), [](const auto&) {},
        [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); });
    loop->runPending();
    // The update does not bring the deleted row back, so the new name below can't have come from
    // the database.
    EXPECT_EQ(rowName(), "<none>");
    ASSERT_TRUE(Palvero::getLoggedInUser());
    EXPECT_EQ(Palvero::getLoggedInUser()->name(), "Ann Row");
}

TEST_F(UserApiTest, AnUpdateOfAnotherUserOrOfAnEndedSessionStoresNothing) {
    const auto documentBefore = secureDocument(SDKUserDefaults::user_object);
    answerWith({{"data", {{"uid", "bob"}, {"name", "Bobby"}}}});
    int succeeded = 0;
    // The same kind of call as an own update, but "bob" is not the logged-in uid: the caller gets
    // the success, while the document and the row of alice stay as they were.
    Palvero::updateUserApiKey(
        std::make_shared<User>("bob", "Bobby"), "app-key", [&](const auto&) { ++succeeded; },
        [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); });
    loop->runPending();
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(secureDocument(SDKUserDefaults::user_object), documentBefore);
    EXPECT_EQ(rowName(), "Ann");

    // The reply of alice's own update arrives after she logged out.
    answerWith({{"data", {{"uid", "alice"}, {"name", "Late"}, {"jwt", "jwt-late"}}}});
    // Holding the replies fixes the order: the update is sent, the logout runs, and only then does
    // release() let the reply through. Without it the update might finish while alice is still
    // logged in.
    http->hold(true);
    Palvero::updateCurrentUserDetails(
        std::make_shared<User>("alice", "Late"), [&](const auto&) { ++succeeded; },
        [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); });
    Palvero::logout([](const std::string&) {});
    http->release();
    loop->runPending();
    // The late reply still counts as a success for the caller, 1 for bob plus 1 here, but its
    // "jwt-late" and its document must not refill the stores that the logout cleared.
    EXPECT_EQ(succeeded, 2);
    EXPECT_FALSE(secureDocument(SDKUserDefaults::user_object));
    EXPECT_FALSE(defaults().getJWT());
    EXPECT_EQ(Palvero::getLoggedInUser(), nullptr);
}

TEST_F(UserApiTest, BlockResultsComeFromTheSuccessOrFailedMark) {
    // Six entries go in and four come out. A success mark gives the result, and without one it is
    // the opposite of failed: cat with failed true becomes false, dan with failed false becomes
    // true. Eve has neither mark and fay is no object, so both are left out.
    answerWith({{"data",
                 {{"ann", {{"success", true}}},
                  {"ben", {{"success", false}, {"failed", true}}},
                  {"cat", {{"failed", true}}},
                  {"dan", {{"failed", false}}},
                  {"eve", {{"message", "no mark"}}},
                  {"fay", "not an object"}}}});
    std::vector<std::map<std::string, bool>> results;
    auto collect = [&](const std::map<std::string, bool>& r) { results.push_back(r); };
    auto fail = [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); };
    Palvero::blockUsers({"ann", "ben", "cat", "dan", "eve", "fay"}, collect, fail);
    Palvero::unblockUsers({"ann"}, collect, fail);
    loop->runPending();
    const std::map<std::string, bool> expected{{"ann", true}, {"ben", false}, {"cat", false}, {"dan", true}};
    // The unblock call names only ann and still gets four results, because they are built from the
    // reply and not from the uids passed in.
    EXPECT_EQ(results, (std::vector<std::map<std::string, bool>>{expected, expected}));
    auto requests = userRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(Json::parse(*requests[1].body), (Json{{"blockedUids", {"ann"}}}));
}

TEST_F(UserApiTest, AServiceFailureOrAReplyWithoutAnObjectReachesOnErrorOnce) {
    auto answer = [](long status, std::string body) {
        platform::HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    // The queued replies are used up in order, one for each getUser() call below, so errors[i]
    // belongs to the i-th reply.
    http->enqueue(answer(400, R"({"error":{"code":"ERR_UID_NOT_FOUND","message":"no such user"}})"));
    http->enqueue(answer(200, R"({"data":[1,2]})"));
    http->enqueue(answer(200, "not json"));
    std::vector<std::string> errors;
    int succeeded = 0;
    for (int i = 0; i < 3; ++i)
        Palvero::getUser(
            "nobody", [&](const auto&) { ++succeeded; },
            [&](const PalveroException& e) { errors.push_back(e.errorCode() + ":" + e.errorDescription()); });
    loop->runPending();
    EXPECT_EQ(succeeded, 0);
    ASSERT_EQ(errors.size(), 3u);
    // The code and message of the service pass through unchanged; a status 200 with an array as
    // data, or with a body that is no JSON, gets the library's own code.
    EXPECT_EQ(errors[0], "ERR_UID_NOT_FOUND:no such user");
    EXPECT_EQ(errors[1], "ERROR_JSON_EXCEPTION:The reply holds no data object.");
    // Only the code is compared here, since the text after it describes a parse failure and is not
    // fixed by this test.
    EXPECT_TRUE(errors[2].starts_with("ERROR_JSON_EXCEPTION:")) << errors[2];
}

}  // namespace
}  // namespace palvero::testing
