// The user and group families against the loopback chat service over real HTTPS on the real event
// loop: each operation once, with the request as the service received it, the reply as the host app
// gets it, and the cache rows and stored state after it.
#include "HostApp.hpp"
#include "cache/CurrentUserRepo.hpp"
#include "config/SDKUserDefaults.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/model/GroupMember.hpp"
#include "platform/EventLoop.hpp"
#include "platform/SecureStore.hpp"

namespace palvero::e2e {
namespace {

using GT = Palvero::groupType;
using Scope = Palvero::GroupMemberScopeType;

// What one operation reported: every callback call, as text, in order.
class Calls : public test::EventRecorder {
  public:
    /// Waits for the first call, lets the library's loop finish what it is running, and answers every
    /// call made by then.
    std::vector<std::string> wait() {
        // Blocks until the recorder holds a call. An error counts as one too, since onError()
        // records into the same list.
        waitFor("");
        // Shared between this function and the posted task, so the outcome stays alive for
        // whichever of the two lets go of it last.
        auto passed = std::make_shared<Outcome<bool>>();
        // A marker sent through the same loop that runs the library's work. Once it has run, the
        // task that made the first call is over, so a second callback made by that task is already
        // in events(). Returning straight after waitFor() could miss such a double answer.
        platform::eventLoop()->post([passed] { passed->set(true); });
        passed->wait();
        return events();
    }
    // The callback keeps a pointer to this recorder, so the recorder has to outlive the operation.
    // The tests ensure that by calling wait() before their Calls object leaves its block. Failures
    // are recorded as "error:<code>", so an unexpected one shows up in the comparison with the
    // expected text.
    Palvero::ErrorCallback onError() {
        return [this](const PalveroException& e) { add("error:" + e.errorCode()); };
    }
};

// Gives each test its own chat service and its own library process state, with alice logged in.
// Steps inside one test share that state and build on each other, so they can't be reordered
// freely.
class UserGroupApiTest : public ::testing::Test {
  protected:
    // Checks with ASSERT so that a failed start-up or login ends the set-up, and GoogleTest then
    // skips the test body instead of running it without a session.
    void SetUp() override {
        ASSERT_EQ(LibraryProcess::startUp(), "");
        ASSERT_EQ(loginAndWait("alice"), "ok:alice");
        // The first login of a fresh install writes no cache row (the start-up's version reset marks
        // the session as reset); the next start-up restores the row from the stored documents.
        LibraryProcess::freshLibrary();
        // No login call follows this second start-up: the session has to come back from what the
        // first one stored, and the row checked next shows that it did.
        ASSERT_EQ(LibraryProcess::startUp(), "");
        ASSERT_TRUE(detail::CurrentUserRepo().getCurrentUser());
    }

    /// The last request the service received, with its body parsed ({} for none).
    std::pair<std::string, Json> last() {
        // Held in a local because the reference taken from it below must stay valid until the
        // return value is built.
        auto requests = service.rest().requests();
        if (requests.empty()) return {"<none>", Json()};
        const auto& r = requests.back();
        // Parsing runs with exceptions off: a malformed body becomes a discarded value, which
        // equals no expected document, so the comparison fails instead of the test throwing. A
        // request without a body gives an empty object, while no request at all gives null.
        Json body = r.body.empty() ? Json::object() : Json::parse(r.body, nullptr, false);
        return {r.method + " " + r.host + r.path, body};
    }
    // Host and path as last() reports them, without the method, which each expectation puts in
    // front. In these tests, the operations that act as the logged-in user are expected on this
    // host.
    static std::string apiClient(const std::string& path) {
        return std::string(test::ChatService::kAppId) + ".apiclient-" + test::ChatService::kRegion + "." +
               build::kProductionDomain + "/v3.0" + path;
    }
    // Same layout as apiClient() but with the other host label. The four create and update calls
    // that are handed a key are expected here, so mixing up the two hosts fails a test even when
    // the path is right.
    static std::string api(const std::string& path) {
        return std::string(test::ChatService::kAppId) + ".api-" + test::ChatService::kRegion + "." +
               build::kProductionDomain + "/v3.0" + path;
    }
    // Reads the cache table directly rather than through the facade, so it shows what was really
    // written. The three bracketed texts keep a closed database, a missing row and a null column
    // apart; otherwise the column's own text comes back, such as "true" or "false".
    static std::string joinedMark(const std::string& guid) {
        auto session = detail::DBManager::shared().session();
        if (!session.openDatabase()) return "<no cache>";
        auto statement = session.query("SELECT hasJoined FROM Groups WHERE guid = ?;", {guid});
        if (!statement || !statement->step()) return "<no row>";
        return statement->columnText(0).value_or("<null>");
    }

    // Must be declared before the library: members are built in declaration order, and the
    // library's initialiser asks the service for its ports and certificate. Destruction runs in
    // reverse, so the service is still there while the library goes down.
    test::ChatService service;
    LibraryProcess library{service.httpsPort(), service.wssPort(), service.caPem(), "usergroup"};
};

// Absent values print as empty text, so a user without a name gives "user:bob:" and the comparison
// fails without touching an empty optional.
std::string uidAndName(const std::shared_ptr<User>& u) {
    return "user:" + u->uid().value_or("") + ":" + u->name().value_or("");
}

// The blocks form one story: bob and cat are created first, bob is renamed, and later steps fetch
// and block these same users on the service.
TEST_F(UserGroupApiTest, UsersAndBlocks) {
    {
        Calls calls;
        // The uid is passed with blanks around it, and both the request and the reply below hold
        // "bob", so trimming happens before the request is built.
        Palvero::createUserApiKey(
            std::make_shared<User>(" bob ", "Bob"), test::ChatService::kApiKey,
            [&](const std::shared_ptr<User>& u) { calls.add(uidAndName(u)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"user:bob:Bob"});
        // Compares the whole body, so a field sent in addition to uid and name would fail here as
        // well as a missing one.
        EXPECT_EQ(last(),
                  std::pair(std::string("POST ") + api("/users"), Json{{"uid", "bob"}, {"name", "Bob"}}));
    }
    {
        Calls calls;
        // The second key form has to end at the same address as the first; the body is not
        // compared again.
        Palvero::createUserAuthKey(
            std::make_shared<User>("cat", "Cat"), test::ChatService::kApiKey,
            [&](const std::shared_ptr<User>& u) { calls.add(uidAndName(u)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"user:cat:Cat"});
        EXPECT_EQ(last().first, std::string("POST ") + api("/users"));
    }
    {
        Calls calls;
        Palvero::updateUserApiKey(
            std::make_shared<User>("bob", "Bobby"), test::ChatService::kApiKey,
            [&](const std::shared_ptr<User>& u) { calls.add(uidAndName(u)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"user:bob:Bobby"});
        // The uid travels twice, in the path to select the user and in the body along with the new
        // name.
        EXPECT_EQ(last(), std::pair(std::string("PUT ") + api("/users/bob"),
                                    Json{{"uid", "bob"}, {"name", "Bobby"}}));
        EXPECT_EQ(Palvero::getLoggedInUser()->name(), "User alice");  // another user: nothing stored
    }
    {
        // The logged-in user through the key form: the stored copy follows.
        Calls calls;
        Palvero::updateUserAuthKey(
            std::make_shared<User>("alice", "Alice K"), test::ChatService::kApiKey,
            [&](const std::shared_ptr<User>& u) { calls.add(uidAndName(u)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"user:alice:Alice K"});
        EXPECT_EQ(last().first, std::string("PUT ") + api("/users/alice"));
        EXPECT_EQ(Palvero::getLoggedInUser()->name(), "Alice K");
    }
    {
        Calls calls;
        auto me = std::make_shared<User>("alice", "Alice");
        // Sets one field beyond uid and name, to see it arrive in the request body, in the reply's
        // effect on the cache row and in the stored user.
        me->setStatusMessage("here");
        // Unlike the key forms, this one addresses "/me" on the client host; the uid appears in
        // the body and not in the path.
        Palvero::updateCurrentUserDetails(
            me, [&](const std::shared_ptr<User>& u) { calls.add(uidAndName(u)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"user:alice:Alice"});
        EXPECT_EQ(last(), std::pair(std::string("PUT ") + apiClient("/me"),
                                    Json{{"uid", "alice"}, {"name", "Alice"}, {"statusMessage", "here"}}));
        // The realtime token of the login stays, in the secure store only; the cache row follows.
        detail::SDKUserDefaults stored;
        EXPECT_EQ(stored.getJWT(), "jwt-alice");
        EXPECT_EQ(platform::secureStore()->get(detail::SDKUserDefaults::KEY_JWT).value, "jwt-alice");
        // Each stored value is dumped to JSON text and searched for the token as a substring, so a
        // copy nested inside a larger document, for example a stored user, is found as well as one
        // under a key of its own.
        for (const auto& key : stored.defaults()->keys())
            EXPECT_EQ(stored.defaults()->value(key)->dump().find("jwt-alice"), std::string::npos) << key;
        // Read back through a new repository object, so the check covers the database row
        // separately from the logged-in user compared at the end of this block.
        auto row = detail::CurrentUserRepo().getCurrentUser();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name(), "Alice");
        EXPECT_EQ(row->statusMessage(), "here");
        EXPECT_EQ(Palvero::getLoggedInUser()->name(), "Alice");
    }
    {
        Calls calls;
        // Tab and newline are trimmed like blanks, or they would end up in the path. The name in
        // the reply is the one set by the earlier update, "Bobby".
        Palvero::getUser(
            "\tbob\n", [&](const std::shared_ptr<User>& u) { calls.add(uidAndName(u)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"user:bob:Bobby"});
        EXPECT_EQ(last().first, std::string("GET ") + apiClient("/users/bob"));
    }
    // Runs either direction with the same success callback. Its recorder is local, which is fine
    // because wait() returns the recorded texts by value before the recorder is destroyed.
    auto blockCall = [&](bool block) {
        Calls calls;
        auto onSuccess = [&](const std::map<std::string, bool>& result) {
            std::string text = "result";
            // A std::map is walked in key order, so the text does not depend on the order of the
            // reply: bob comes before cat, giving "result:bob=true:cat=true".
            for (const auto& [uid, done] : result) text += ":" + uid + "=" + (done ? "true" : "false");
            calls.add(text);
        };
        if (block)
            Palvero::blockUsers({"bob", "cat"}, onSuccess, calls.onError());
        else
            Palvero::unblockUsers({"bob"}, onSuccess, calls.onError());
        return calls.wait();
    };
    EXPECT_EQ(blockCall(true), std::vector<std::string>{"result:bob=true:cat=true"});
    EXPECT_EQ(last(), std::pair(std::string("POST ") + apiClient("/blockedusers"),
                                Json{{"blockedUids", {"bob", "cat"}}}));
    EXPECT_EQ(blockCall(false), std::vector<std::string>{"result:bob=true"});
    EXPECT_EQ(last(),
              std::pair(std::string("DELETE ") + apiClient("/blockedusers"), Json{{"blockedUids", {"bob"}}}));
    // Asks the service for its own state rather than relying on the replies: bob and cat were
    // blocked, bob was released, so cat remains.
    EXPECT_EQ(service.directory().blockedBy("alice"), std::set<std::string>{"cat"});
}

// Two groups run through the whole test: "team" is public and collects members until it is
// deleted, "vault" has a password and is left and joined again. Later counts and lists depend on
// what earlier steps did to them.
TEST_F(UserGroupApiTest, GroupsAndMembers) {
    auto groupText = [](const std::shared_ptr<Group>& g) {
        return "group:" + g->guid() + ":" + g->name().value_or("") + ":" +
               (g->hasJoined() ? "joined" : "not joined");
    };
    {
        Calls calls;
        // Guid and name are both trimmed before sending. With no password given, the body has no
        // password field at all, which the full comparison below would reveal.
        Palvero::createGroup(
            std::make_shared<Group>(" team ", " Team", GT::public_, std::nullopt),
            [&](const std::shared_ptr<Group>& g) { calls.add(groupText(g)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"group:team:Team:joined"});
        EXPECT_EQ(last(), std::pair(std::string("POST ") + apiClient("/groups"),
                                    Json{{"guid", "team"}, {"name", "Team"}, {"type", "public"}}));
        // The creator is a member from the start, and the cache has to say so without a separate
        // join.
        EXPECT_EQ(joinedMark("team"), "true");
    }
    {
        Calls calls;
        Palvero::createGroup(
            std::make_shared<Group>("vault", "Vault", GT::password, "s3cret"),
            [&](const std::shared_ptr<Group>& g) { calls.add(groupText(g)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"group:vault:Vault:joined"});
        // Looks at the password field alone; the rest of the create body is compared for the
        // public group above.
        EXPECT_EQ(last().second["password"], "s3cret");
        EXPECT_EQ(joinedMark("vault"), "true");
    }
    {
        Calls calls;
        auto update = std::make_shared<Group>("team", "Team A", GT::public_, std::nullopt);
        update->setGroupDescription("the A team");
        Palvero::updateGroup(
            update,
            [&](const std::shared_ptr<Group>& g) {
                // Adds the description to the usual text, because groupText() leaves it out and it
                // is the field this update newly sets.
                calls.add(groupText(g) + ":" + g->groupDescription().value_or(""));
            },
            calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"group:team:Team A:joined:the A team"});
        EXPECT_EQ(last().first, std::string("PUT ") + apiClient("/groups/team"));
    }
    {
        Calls calls;
        Palvero::getGroup(
            " team", [&](const std::shared_ptr<Group>& g) { calls.add(groupText(g)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"group:team:Team A:joined"});
        EXPECT_EQ(last().first, std::string("GET ") + apiClient("/groups/team"));
    }
    // Wraps the operations that answer with a plain confirmation text. It hands them a success
    // callback that records the text unchanged and an error callback with the "error:" prefix,
    // then waits, so one call yields the complete list of answers.
    auto confirm = [](auto operation) {
        Calls calls;
        operation([&](const std::string& text) { calls.add(text); }, calls.onError());
        return calls.wait();
    };
    // Leave, then join again once with each reply shape of the service.
    EXPECT_EQ(confirm([](auto ok, auto err) { Palvero::leaveGroup("vault", ok, err); }),
              std::vector<std::string>{"Group left successfully."});
    EXPECT_EQ(last().first, std::string("DELETE ") + apiClient("/groups/vault/members"));
    // The row stays in the cache with its mark turned off. Had leaving deleted it, joinedMark()
    // would answer "<no row>".
    EXPECT_EQ(joinedMark("vault"), "false");
    // The first pass leaves the group again so that the second also starts as a non-member. The
    // second pass stays joined, because the list of joined groups and the online counts further
    // down expect vault to include alice.
    for (bool withAction : {false, true}) {
        // Set before the join, since the service picks the shape of its reply when it answers. The
        // group text, the request and the cached mark must be the same for both shapes.
        service.directory().setJoinAnswersWithAction(withAction);
        Calls calls;
        Palvero::joinGroup(
            "vault", GT::password, "s3cret",
            [&](const std::shared_ptr<Group>& g) { calls.add(groupText(g)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"group:vault:Vault:joined"}) << withAction;
        EXPECT_EQ(last(), std::pair(std::string("POST ") + apiClient("/groups/vault/members"),
                                    Json{{"password", "s3cret"}}));
        EXPECT_EQ(joinedMark("vault"), "true");
        if (!withAction) {
            EXPECT_EQ(confirm([](auto ok, auto err) { Palvero::leaveGroup("vault", ok, err); }).size(), 1u);
        }
    }
    {
        Calls calls;
        Palvero::getJoinedGroups(
            [&](const std::vector<std::string>& guids) {
                std::string text = "joined";
                for (const auto& g : guids) text += ":" + g;
                calls.add(text);
            },
            calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"joined:team:vault"});
    }
    {
        // A bulk add with a member already in the group and one to ban.
        Calls calls;
        // Alice created the group and is already in it, so her entry is refused while the others
        // go through. The operation as a whole still succeeds and reports each uid separately.
        std::vector<std::shared_ptr<GroupMember>> members{
            std::make_shared<GroupMember>("bob", Scope::moderator),
            std::make_shared<GroupMember>("alice", Scope::admin),
            std::make_shared<GroupMember>("cat", Scope::participant)};
        Palvero::addMembersToGroup(
            "team", members, std::vector<std::string>{"dan"},
            [&](const std::map<std::string, std::string>& results) {
                std::string text = "results";
                for (const auto& [uid, outcome] : results) text += "|" + uid + "=" + outcome;
                calls.add(text);
            },
            calls.onError());
        // The uids appear in map order, not in the order they were passed. Dan's "success" stands
        // for his ban, since he was in the list of users to ban and not among the members.
        EXPECT_EQ(calls.wait(),
                  std::vector<std::string>{
                      "results|alice=alice is a member already.|bob=success|cat=success|dan=success"});
        // The single member list is split by scope into three arrays, and the bans go along in the
        // same request.
        EXPECT_EQ(last(), std::pair(std::string("PUT ") + apiClient("/groups/team/members"),
                                    Json{{"admins", {"alice"}},
                                         {"moderators", {"bob"}},
                                         {"participants", {"cat"}},
                                         {"usersToBan", {"dan"}}}));
    }
    // From here to the ownership transfer the steps change the roster one by one, and the
    // service's state is compared once at the end, so adding or removing a step changes that
    // expectation.
    EXPECT_EQ(confirm([](auto ok, auto err) {
                  Palvero::updateGroupMemberScope("cat", "team", Scope::admin, ok, err);
              }),
              std::vector<std::string>{"Group member scope changed successfully."});
    EXPECT_EQ(last(), std::pair(std::string("PUT ") + apiClient("/groups/team/members/cat"),
                                Json{{"scope", "admin"}}));
    EXPECT_EQ(confirm([](auto ok, auto err) { Palvero::kickGroupMember("bob", "team", ok, err); }),
              std::vector<std::string>{"Group member kicked successfully"});
    EXPECT_EQ(last().first, std::string("DELETE ") + apiClient("/groups/team/members/bob"));
    // Eve was never added to the group, so this also covers banning someone who is not a member.
    EXPECT_EQ(confirm([](auto ok, auto err) { Palvero::banGroupMember("eve", "team", ok, err); }),
              std::vector<std::string>{"Group member banned successfully"});
    EXPECT_EQ(last().first, std::string("POST ") + apiClient("/groups/team/bannedusers/eve"));
    EXPECT_EQ(confirm([](auto ok, auto err) { Palvero::unbanGroupMember("dan", "team", ok, err); }),
              std::vector<std::string>{"Group member unbanned successfully."});
    EXPECT_EQ(last().first, std::string("DELETE ") + apiClient("/groups/team/bannedusers/dan"));
    EXPECT_EQ(confirm([](auto ok, auto err) { Palvero::transferGroupOwnership("cat", "team", ok, err); }),
              std::vector<std::string>{"Group Ownership transferred successfully."});
    EXPECT_EQ(last(),
              std::pair(std::string("PATCH ") + apiClient("/groups/team/owner"), Json{{"owner", "cat"}}));
    // The result of the steps above: team began with alice, bob and cat; cat was raised to admin
    // and bob kicked, which leaves two admins. Of the bans, dan's was lifted and eve's stays. The
    // transfer changes the owner field while alice keeps her admin scope.
    EXPECT_EQ(service.directory().members("team"),
              (std::map<std::string, std::string>{{"alice", "admin"}, {"cat", "admin"}}));
    EXPECT_EQ(service.directory().banned("team"), std::set<std::string>{"eve"});
    EXPECT_EQ(service.directory().group("team")["owner"], "cat");

    // The online counts go to the chat host under a different path, so neither apiClient() nor
    // api() can build this address.
    const std::string online = std::string("POST ") + test::ChatService::kAppId + "." +
                               test::ChatService::chatHost() + "/api/v1/online-members";
    {
        Calls calls;
        Palvero::getOnlineUserCount([&](std::int64_t n) { calls.add("online:" + std::to_string(n)); },
                                    calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"online:2"});
        EXPECT_EQ(last().first, online);
        // Here the realtime token of the login is the complete header value, with nothing in front
        // of it.
        EXPECT_EQ(service.rest().requests().back().header("authorization"), "jwt-alice");
    }
    {
        Calls calls;
        // At this point team holds alice and cat, and vault holds alice, which matches the
        // expected counts of 2 and 1.
        Palvero::getOnlineGroupMemberCount(
            {"team", "vault"},
            [&](const std::map<std::string, std::int64_t>& counts) {
                std::string text = "counts";
                for (const auto& [guid, n] : counts) text += ":" + guid + "=" + std::to_string(n);
                calls.add(text);
            },
            calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"counts:team=2:vault=1"});
        EXPECT_EQ(last(), std::pair(online, Json{{"groups", {"team", "vault"}}}));
    }
    EXPECT_EQ(confirm([](auto ok, auto err) { Palvero::deleteGroup("team", ok, err); }),
              std::vector<std::string>{"Group deleted successfully."});
    EXPECT_EQ(last().first, std::string("DELETE ") + apiClient("/groups/team"));
    // A null document from the directory shows that the group is gone on the service, not merely
    // reported as deleted.
    EXPECT_TRUE(service.directory().group("team").is_null());

    // A failure of the service reaches onError, once.
    {
        // Team was deleted just above, so the lookup must fail. The expected list has exactly one
        // entry: a success call or a second error made along with the first would lengthen it.
        Calls calls;
        Palvero::getGroup(
            "team", [&](const std::shared_ptr<Group>& g) { calls.add(groupText(g)); }, calls.onError());
        EXPECT_EQ(calls.wait(), std::vector<std::string>{"error:ERR_GUID_NOT_FOUND"});
    }
}

}  // namespace
}  // namespace palvero::e2e
