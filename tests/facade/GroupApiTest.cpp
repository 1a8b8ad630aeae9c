// The group family: argument checks, the replies of create, join and leave and the cache rows they
// leave, the bulk add, the confirmations, the online counts and the joined groups of the cache.
#include "FacadeFixture.hpp"
#include "cache/GroupsRepo.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/GroupMember.hpp"

namespace palvero::testing {
namespace {

using GT = Palvero::groupType;
using Scope = Palvero::GroupMemberScopeType;

// Each test begins with "alice" logged in, the library started for "app1" and an empty loop.
// Requests are queued by a call and answered when the test runs the loop.
class GroupApiTest : public FacadeTest {
  protected:
    void SetUp() override {
        FacadeTest::SetUp();
        storeLogin("alice");
        // A fatal failure here keeps the test body from running against a library that did not
        // start.
        ASSERT_EQ(startUp(), "");
        // Lets the start-up's own requests go out before they are counted; otherwise they would
        // show up among those of the test.
        loop->runPending();
        startUpRequests = http->requestCount();
    }
    static platform::HttpResponse answer(long status, std::string body) {
        platform::HttpResponse r;
        r.status = status;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = std::move(body);
        return r;
    }
    // The handler holds its own copy of the reply, because it runs later, from the loop. Each
    // request gets this same answer, whatever its address.
    void answerWith(const Json& reply) {
        http->setHandler([reply](const platform::HttpRequest&) { return answer(200, reply.dump()); });
    }
    // The requests sent since the start-up (which sends some of its own).
    std::vector<platform::HttpRequest> sent() const {
        // Skips the start-up's requests by position: with 2 counted there and 3 in all, the last
        // one is returned.
        auto all = http->requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(startUpRequests), all.end()};
    }
    // The stored joined mark of `guid`, or "<no row>".
    static std::string joinedMark(const std::string& guid) {
        // Reads the table directly rather than through the library's calls, so it shows what was
        // really stored. The markers keep an unopened cache, a missing row and a null column apart
        // from "true" and "false".
        auto session = detail::DBManager::shared().session();
        if (!session.openDatabase()) return "<no cache>";
        auto statement = session.query("SELECT hasJoined FROM Groups WHERE guid = ?;", {guid});
        if (!statement || !statement->step()) return "<no row>";
        return statement->columnText(0).value_or("<null>");
    }
    static void cacheGroup(const std::string& guid, bool joined) {
        Group group(guid, "Group " + guid, GT::public_, std::nullopt);
        // The mark has to be set before the insert, since it is what ends up in the row.
        group.setHasJoined(joined);
        detail::GroupsRepo::insertGroup(group);
    }
    static std::vector<std::string> joinedGroups() {
        // Keeps "<no answer>" if neither callback runs before the call returns. An error becomes a
        // list holding just its code, so one comparison covers both outcomes. The loop is not run
        // here, so the answer must come at once.
        std::vector<std::string> guids{"<no answer>"};
        Palvero::getJoinedGroups([&](const std::vector<std::string>& g) { guids = g; },
                                 [&](const PalveroException& e) { guids = {e.errorCode()}; });
        return guids;
    }
    static auto failOnError() {
        return
            [](const PalveroException& e) { ADD_FAILURE() << e.errorCode() << ": " << e.errorDescription(); };
    }
    std::size_t startUpRequests = 0;
};

TEST_F(GroupApiTest, ArgumentChecksAnswerAtOnceAndSendNothing) {
    // The name is set after construction so that a row can pass a missing name (nullopt) as well
    // as an empty one; both must be refused.
    auto group = [](std::string guid, std::optional<std::string> name, GT type = GT::public_,
                    std::optional<std::string> password = std::nullopt) {
        auto g = std::make_shared<Group>(std::move(guid), "", type, std::move(password));
        g->setName(std::move(name));
        return g;
    };
    // A valid list, so that the row with the blank guid can fail for the guid alone.
    auto members = std::vector{std::make_shared<GroupMember>("bob", Scope::admin)};
    // Empty text and text of just spaces, tabs or line breaks count as blank. Where both ids are
    // blank, as in the transfer row, the uid is reported. A bulk add is refused when it has
    // neither members nor users to ban. Each row passes `never` as its success callback, so a
    // success fails the test.
    const std::vector<Refusal> table = {
        {[&](auto& e) { Palvero::createGroup(nullptr, never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::createGroup(group("", "Team"), never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::createGroup(group(" \n", "Team"), never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::createGroup(group("g1", std::nullopt), never, e); },
         "ERROR_BLANK_GROUP_NAME"},
        {[&](auto& e) { Palvero::createGroup(group("g1", ""), never, e); }, "ERROR_BLANK_GROUP_NAME"},
        {[&](auto& e) { Palvero::createGroup(group("g1", " \t "), never, e); }, "ERROR_BLANK_GROUP_NAME"},
        {[&](auto& e) { Palvero::createGroup(group("g1", "Team", GT::password, ""), never, e); },
         "ERROR_PASSWORD_MISSING"},
        {[&](auto& e) { Palvero::createGroup(group("g1", "Team", GT::password), never, e); },
         "ERROR_PASSWORD_MISSING"},
        {[&](auto& e) { Palvero::updateGroup(nullptr, never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::updateGroup(group("\t", "Team"), never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::updateGroup(group("g1", "Team", GT::password), never, e); },
         "ERROR_PASSWORD_MISSING"},
        {[&](auto& e) { Palvero::deleteGroup(" ", never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::getGroup("", never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::leaveGroup("\r\n", never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::joinGroup("", GT::public_, std::nullopt, never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::joinGroup("g1", GT::password, "", never, e); }, "ERROR_PASSWORD_MISSING"},
        {[&](auto& e) { Palvero::joinGroup("g1", GT::password, std::nullopt, never, e); },
         "ERROR_PASSWORD_MISSING"},
        {[&](auto& e) { Palvero::transferGroupOwnership("", "", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::kickGroupMember(" ", "g1", never, e); }, "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::banGroupMember("bob", "", never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::unbanGroupMember("bob", " \n", never, e); }, "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::updateGroupMemberScope("", "g1", Scope::admin, never, e); },
         "ERROR_BLANK_UID"},
        {[&](auto& e) { Palvero::updateGroupMemberScope("bob", "\t", Scope::admin, never, e); },
         "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::addMembersToGroup(" ", members, std::nullopt, never, e); },
         "ERROR_BLANK_GUID"},
        {[&](auto& e) { Palvero::addMembersToGroup("g1", {}, std::nullopt, never, e); },
         "ERROR_ARRAY_IS_EMPTY"},
        {[&](auto& e) { Palvero::addMembersToGroup("g1", {}, std::vector<std::string>{}, never, e); },
         "ERROR_ARRAY_IS_EMPTY"},
        {[&](auto& e) { Palvero::getOnlineGroupMemberCount({}, never, e); }, "ERROR_INVALID_GROUPLIST"},
    };
    ASSERT_NO_FATAL_FAILURE(expectRefusals(table, "Array of group members cannot be empty"));
    // Gives a request that was queued despite the refusal the chance to go out, so that the check
    // below would see it.
    loop->runPending();
    EXPECT_TRUE(sent().empty());
}

TEST_F(GroupApiTest, CreateTrimsGuidAndNameSendsAOneSpacePasswordAndCachesTheGroup) {
    answerWith({{"data", {{"guid", "g1"}, {"name", "Team\n"}, {"type", "password"}, {"hasJoined", true}}}});
    // The guid loses the spaces on both sides, while the name loses its leading space and keeps
    // the line break at its end. The one-space password counts as present, unlike the empty one in
    // the table above.
    auto group = std::make_shared<Group>(" g1 ", " Team\n", GT::password, " ");
    std::shared_ptr<Group> created;
    Palvero::createGroup(
        group, [&](const std::shared_ptr<Group>& g) { created = g; }, failOnError());
    // Checked before the loop runs: the trimming happens during the call and changes the caller's
    // own object.
    EXPECT_EQ(group->guid(), "g1");
    EXPECT_EQ(group->name(), "Team\n");
    loop->runPending();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->guid(), "g1");
    auto requests = sent();
    // Fatal, because the next line reads the first request.
    ASSERT_EQ(requests.size(), 1u);
    const Json body = Json::parse(*requests[0].body);
    EXPECT_EQ(body["guid"], "g1");
    EXPECT_EQ(body["name"], "Team\n");
    EXPECT_EQ(body["password"], " ");
    // The reply said hasJoined is true; the new row carries that mark, and so the group is listed
    // as joined.
    EXPECT_EQ(joinedMark("g1"), "true");
    EXPECT_EQ(joinedGroups(), std::vector<std::string>{"g1"});
}

TEST_F(GroupApiTest, AJoinReadsTheGroupFromEitherReplyShapeAndMarksTheCachedRow) {
    cacheGroup("g1", false);
    cacheGroup("g2", false);
    cacheGroup("g3", false);
    const Json group1 = {{"guid", "g1"}, {"name", "One"}, {"type", "public"}};
    // The first reply is an action message with the group nested under data, entities, for and
    // entity. The second, below, has the group directly in its outer data. Replies are handed out
    // in the order they are queued, so the joins must follow the same order.
    http->enqueue(answer(
        200, Json{{"data",
                   {{"id", "77"},
                    {"category", "action"},
                    {"data", {{"entities", {{"for", {{"entity", group1}, {"entityType", "group"}}}}}}}}}}
                 .dump()));
    http->enqueue(
        answer(200, Json{{"data", {{"guid", "g2"}, {"name", "Two"}, {"type", "password"}}}}.dump()));
    std::vector<std::string> joined;
    auto collect = [&](const std::shared_ptr<Group>& g) {
        // Neither reply has a hasJoined member, so "joined" must come from the join itself.
        joined.push_back(g->guid() + ":" + g->name().value_or("") + ":" +
                         (g->hasJoined() ? "joined" : "not joined"));
    };
    // The guid is trimmed on both sides, as the address checked below shows. The password goes
    // unused because the group is public: its request body is an empty object.
    Palvero::joinGroup(" g1\n", GT::public_, "ignored", collect, failOnError());
    Palvero::joinGroup("g2", GT::password, "pw", collect, failOnError());
    loop->runPending();
    EXPECT_EQ(joined, (std::vector<std::string>{"g1:One:joined", "g2:Two:joined"}));
    EXPECT_EQ(joinedMark("g1"), "true");
    EXPECT_EQ(joinedMark("g2"), "true");
    // This row was cached but not joined, which shows that a join marks the row of its own guid
    // and no other.
    EXPECT_EQ(joinedMark("g3"), "false");
    EXPECT_EQ(joinedGroups(), (std::vector<std::string>{"g1", "g2"}));

    auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].url.ends_with("/groups/g1/members")) << requests[0].url;
    EXPECT_EQ(Json::parse(*requests[0].body), Json::object());
    EXPECT_EQ(Json::parse(*requests[1].body), (Json{{"password", "pw"}}));
}

TEST_F(GroupApiTest, ALeaveTakesTheReplysMarkAndAFailedJoinChangesNothing) {
    // The two rows start with opposite marks, so a leave that did nothing and a failed join that
    // wrote its mark would both be noticed.
    cacheGroup("g1", true);
    cacheGroup("g2", false);
    http->enqueue(answer(200, R"({"data":{"guid":"g1","hasJoined":false}})"));
    // The code inside the error body, not the HTTP status, is what reaches the error callback.
    http->enqueue(answer(409, R"({"error":{"code":"ERR_ALREADY_JOINED","message":"already a member"}})"));
    std::vector<std::string> outcomes;
    Palvero::leaveGroup(
        "g1", [&](const std::string& text) { outcomes.push_back(text); }, failOnError());
    Palvero::joinGroup(
        "g2", GT::public_, std::nullopt, [&](const auto&) { outcomes.push_back("joined"); },
        [&](const PalveroException& e) { outcomes.push_back(e.errorCode()); });
    loop->runPending();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"Group left successfully.", "ERR_ALREADY_JOINED"}));
    EXPECT_EQ(joinedMark("g1"), "false");
    EXPECT_EQ(joinedMark("g2"), "false");
    // No group is joined any more, and that is an empty list, not an error.
    EXPECT_EQ(joinedGroups(), std::vector<std::string>{});
}

TEST_F(GroupApiTest, ABulkAddSortsMembersByScopeAndReadsMixedPerUserResults) {
    // One reply with each kind of result: success, a failure with a message, a failure without an
    // error (cat) and a list that is not an object (moderators). The last two add nothing to the
    // results, so "cat" and "mo" are missing from the expected map.
    answerWith(
        {{"data",
          {{"admins", {{"ann", {{"success", true}}}}},
           {"moderators", "not an object"},
           {"participants",
            {{"ben", {{"success", false}, {"error", {{"code", "ERR_BANNED"}, {"message", "ben is banned"}}}}},
             {"cat", {{"success", false}}}}},
           {"usersToBan",
            {{"dan", {{"success", true}}}, {"ann", {{"error", {{"message", "ann is admin"}}}}}}}}}});
    // A member without a uid has nothing to send and is left out of every list in the body.
    auto noUid = std::make_shared<GroupMember>();
    std::vector<std::shared_ptr<GroupMember>> members{
        std::make_shared<GroupMember>("ben", Scope::participant),
        std::make_shared<GroupMember>("ann", Scope::admin), noUid,
        std::make_shared<GroupMember>("mo", Scope::moderator)};
    // No scope is set here; the body shows "cat" among the participants.
    auto unscoped = std::make_shared<GroupMember>();
    unscoped->setUid("cat");
    members.push_back(unscoped);
    std::map<std::string, std::string> results;
    Palvero::addMembersToGroup(
        "g1", members, std::vector<std::string>{"dan"}, [&](const auto& r) { results = r; }, failOnError());
    // Users to ban are enough without any members. The result is ignored, since the handler gives
    // this request the same reply as the first.
    Palvero::addMembersToGroup(
        "g1", {}, std::vector<std::string>{"dan"}, [](const auto&) {}, failOnError());
    loop->runPending();
    // A uid seen again later (ann among the banned) takes the later result.
    EXPECT_EQ(results, (std::map<std::string, std::string>{
                           {"ann", "ann is admin"}, {"ben", "ben is banned"}, {"dan", "success"}}));
    auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    // Within a list the members keep the order they were given in: "ben" comes before "cat".
    EXPECT_EQ(Json::parse(*requests[0].body), (Json{{"admins", {"ann"}},
                                                    {"moderators", {"mo"}},
                                                    {"participants", {"ben", "cat"}},
                                                    {"usersToBan", {"dan"}}}));
    // Lists without entries are left out of the body rather than sent empty.
    EXPECT_EQ(Json::parse(*requests[1].body), (Json{{"usersToBan", {"dan"}}}));
}

TEST_F(GroupApiTest, MemberChangesConfirmWhateverTheBodyAndSendTheIdsAsGiven) {
    // These operations go by the status: 200 is a success even though the body cannot be parsed.
    http->setHandler([](const platform::HttpRequest&) { return answer(200, "not even json"); });
    std::vector<std::string> texts;
    auto collect = [&](const std::string& text) { texts.push_back(text); };
    Palvero::deleteGroup(" g1 ", collect, failOnError());
    Palvero::transferGroupOwnership("bob", "g1", collect, failOnError());
    Palvero::kickGroupMember("bob", "g1", collect, failOnError());
    Palvero::banGroupMember("bob", "g1", collect, failOnError());
    Palvero::unbanGroupMember("bob", "g1", collect, failOnError());
    Palvero::updateGroupMemberScope(" bob", "g1", Scope::moderator, collect, failOnError());
    loop->runPending();
    // Exact texts: the kick and ban confirmations have no full stop at the end, the other four do.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Group deleted successfully.", "Group Ownership transferred successfully.",
                         "Group member kicked successfully", "Group member banned successfully",
                         "Group member unbanned successfully.", "Group member scope changed successfully."}));
    auto requests = sent();
    ASSERT_EQ(requests.size(), 6u);
    // Deleting a group does trim: " g1 " arrives as "g1".
    EXPECT_TRUE(requests[0].url.ends_with("/groups/g1")) << requests[0].url;
    // The member operations do not trim: the space before the uid travels percent-encoded.
    EXPECT_TRUE(requests[5].url.ends_with("/groups/g1/members/%20bob")) << requests[5].url;
}

TEST_F(GroupApiTest, OnlineCountsReadTheirReplyAndTellNotFoundApart) {
    // The first three replies go to the user count and the last two to the member count, in the
    // order of the calls below.
    http->enqueue(answer(200, R"({"data":{"onlineUsersCount":7}})"));
    http->enqueue(answer(404, "gone"));
    http->enqueue(answer(200, R"({"data":{"count":7}})"));
    // "g2" has text where a number belongs. It is dropped and "g1" is still reported, so one bad
    // entry does not fail the whole reply.
    http->enqueue(answer(200, R"({"data":{"groups":{"g1":3,"g2":"many"}}})"));
    http->enqueue(answer(404, "gone"));
    std::vector<std::string> outcomes;
    // Code and description are both kept, as the outcomes below check the two together.
    auto onError = [&](const PalveroException& e) {
        outcomes.push_back(e.errorCode() + ":" + e.errorDescription());
    };
    for (int i = 0; i < 3; ++i)
        Palvero::getOnlineUserCount([&](std::int64_t n) { outcomes.push_back(std::to_string(n)); }, onError);
    for (int i = 0; i < 2; ++i)
        Palvero::getOnlineGroupMemberCount(
            {"g1", "g2"},
            [&](const std::map<std::string, std::int64_t>& counts) {
                for (const auto& [guid, n] : counts) outcomes.push_back(guid + "=" + std::to_string(n));
            },
            onError);
    loop->runPending();
    // The same 404 reads differently in the two calls: the user count answers 0 as a success, the
    // member count answers an error. The third reply is valid JSON without the expected member,
    // which is an error too, not a zero.
    EXPECT_EQ(outcomes, (std::vector<std::string>{
                            "7", "0", "ERROR_JSON_EXCEPTION:The reply holds no online user count.", "g1=3",
                            "URL_NOT_FOUND:Not Found"}));
    auto requests = sent();
    ASSERT_EQ(requests.size(), 5u);
    // The host is the app id in front of the CHAT_HOST of the stored settings document.
    EXPECT_EQ(requests[0].url, "https://app1.chat.palvero.test/api/v1/online-members");
    EXPECT_EQ(Json::parse(*requests[3].body), (Json{{"groups", {"g1", "g2"}}}));
}

TEST_F(GroupApiTest, JoinedGroupsNeedALogin) {
    cacheGroup("g1", true);
    // Shows that the cached row is found while logged in, so the error below comes from the logout
    // and not from an empty cache.
    EXPECT_EQ(joinedGroups(), std::vector<std::string>{"g1"});
    Palvero::logout([](const std::string&) {});
    // Asked straight after the logout call, without running the loop: the login must already count
    // as ended by then.
    EXPECT_EQ(joinedGroups(), std::vector<std::string>{"ERROR_USER_NOT_LOGGED_IN"});
}

}  // namespace
}  // namespace palvero::testing
