// The logged-in user's reader and the realtime token it stores.
#include <gtest/gtest.h>

#include "ConfigFixture.hpp"
#include "config/LoggedInUser.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/CurrentUser.hpp"

namespace palvero::testing {
namespace {

using Keys = detail::SDKUserDefaults;

// A login document goes in as JSON and comes out as a user or an error. readLoggedInUser() also
// brings the stored realtime token in line with the document, while currentUserFromJSON() does the
// parsing without storing. The tests therefore look at the returned user and at the secure store
// behind SDKUserDefaults.
class CurrentUserTest : public ConfigTest {};

TEST_F(CurrentUserTest, ReadsTheLoginUserAndStoresItsRealtimeToken) {
    // Three values do not come back as they stand: "available" becomes the online status, 2.5
    // becomes 3 as the time is not cut off to a whole number, and the two block flags are dropped.
    // The unnamed members, email and credits, do not make the read fail.
    const Json login = {{"uid", "u1"},
                        {"name", "Ann"},
                        {"avatar", "https://a"},
                        {"link", "https://l"},
                        {"role", "default"},
                        {"status", "available"},
                        {"statusMessage", "hi"},
                        {"lastActiveAt", 2.5},
                        {"metadata", {{"k", "v"}}},
                        {"tags", {"t1", "t2"}},
                        {"authToken", "auth-1"},
                        {"jwt", "jwt-1"},
                        {"wsChannel", {{"identity", "jid-1"}, {"secret", "pw-1"}}},
                        {"hasBlockedMe", true},
                        {"blockedByMe", true},
                        {"email", "a@example"},
                        {"credits", 3}};
    auto [user, error] = detail::readLoggedInUser(login);
    ASSERT_FALSE(error);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), "u1");
    EXPECT_EQ(user->name(), "Ann");
    EXPECT_EQ(user->avatar(), "https://a");
    EXPECT_EQ(user->link(), "https://l");
    EXPECT_EQ(user->role(), "default");
    EXPECT_EQ(user->status(), Palvero::UserStatus::online);
    EXPECT_EQ(user->statusMessage(), "hi");
    EXPECT_EQ(user->lastActiveAt(), 3);
    EXPECT_EQ(user->metadata(), (Json{{"k", "v"}}));
    EXPECT_EQ(user->tags(), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(user->authToken(), "auth-1");
    EXPECT_EQ(user->jid(), "jid-1");
    EXPECT_EQ(user->password(), "pw-1");
    EXPECT_EQ(user->jwt(), "jwt-1");
    // The logged-in user's block flags are not the service's to set here.
    EXPECT_FALSE(user->hasBlockedMe());
    EXPECT_FALSE(user->blockedByMe());
    EXPECT_EQ(Keys().getJWT(), "jwt-1");
    // Asking the secure store directly shows where the token really lies, apart from what getJWT()
    // reports.
    EXPECT_EQ(secure->get("Palvero_JWT").value, "jwt-1");
    // None of the credentials shows in the debug text.
    const auto text = user->stringValue();
    for (const char* secret : {"auth-1", "jwt-1", "pw-1", "jid-1"})
        EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(CurrentUserTest, WithoutAJwtTheStoredTokenGoesAndAFailedReadKeepsIt) {
    // An earlier token makes a failed read visible that would clear or overwrite it.
    ASSERT_TRUE(Keys().setString(Keys::KEY_JWT, "earlier"));
    // The documents fail for a missing name, a null name, a numeric uid, a numeric token, a
    // channel that is text, and a top level that is no object. The numeric token matters most
    // here: the type has to be checked before the stored token is touched.
    for (const Json& bad : {Json{{"uid", "u1"}}, Json{{"uid", "u1"}, {"name", nullptr}},
                            Json{{"uid", 1}, {"name", "n"}}, Json{{"uid", "u"}, {"name", "n"}, {"jwt", 5}},
                            Json{{"uid", "u"}, {"name", "n"}, {"wsChannel", "x"}}, Json::array()}) {
        auto [user, error] = detail::readLoggedInUser(bad);
        EXPECT_FALSE(user) << bad.dump();
        ASSERT_TRUE(error) << bad.dump();
        EXPECT_EQ(error->errorCode(), "ERROR_JSON_EXCEPTION");
        EXPECT_EQ(Keys().getJWT(), "earlier");
    }
    // A good read without a token removes the stored one, so that a token of an earlier login is
    // not used for this user.
    auto [user, error] = detail::readLoggedInUser(Json{{"uid", "u1"}, {"name", "Ann"}});
    ASSERT_TRUE(user);
    EXPECT_FALSE(Keys().getJWT());
    EXPECT_FALSE(user->authToken());
    EXPECT_FALSE(user->jid());
    EXPECT_FALSE(user->password());
    // A missing status reads as offline and a missing time as 0, while the optional texts stay
    // unset.
    EXPECT_EQ(user->status(), Palvero::UserStatus::offline);
    EXPECT_EQ(user->lastActiveAt(), 0);
    EXPECT_TRUE(user->tags().empty());
    EXPECT_FALSE(user->metadata());
}

TEST_F(CurrentUserTest, ChannelAndStatusVariants) {
    // The extra members are laid over a minimal valid document; the other fields are what the
    // reader should make of them.
    struct Case {
        Json extra;
        std::optional<std::string> jid, password;
        Palvero::UserStatus status;
    };
    // A channel may lack its secret or be empty without failing the read. Status text is matched
    // by exact case, so "AVAILABLE" falls back to offline, and metadata that is not an object is
    // dropped, unlike a wsChannel of the wrong type, which is an error.
    const std::vector<Case> cases = {
        {{{"wsChannel", {{"identity", "j"}}}}, "j", std::nullopt, Palvero::UserStatus::offline},
        {{{"wsChannel", Json::object()}, {"status", "online"}},
         std::nullopt,
         std::nullopt,
         Palvero::UserStatus::online},
        {{{"status", "AVAILABLE"}}, std::nullopt, std::nullopt, Palvero::UserStatus::offline},
        {{{"status", "offline"}, {"metadata", "not an object"}},
         std::nullopt,
         std::nullopt,
         Palvero::UserStatus::offline},
    };
    for (const auto& c : cases) {
        Json doc = {{"uid", "u"}, {"name", "n"}};
        doc.update(c.extra);
        SCOPED_TRACE(doc.dump());
        auto [user, error] = CurrentUser::currentUserFromJSON(doc);
        ASSERT_TRUE(user);
        EXPECT_EQ(user->jid(), c.jid);
        EXPECT_EQ(user->password(), c.password);
        EXPECT_EQ(user->status(), c.status);
        EXPECT_FALSE(user->metadata());
    }
}

TEST_F(CurrentUserTest, PrintsOneTagLineThroughTheGate) {
    const Json doc = {{"uid", "u"}, {"name", "n"}, {"tags", {"a"}}};
    // The gate is still closed, so this read must print nothing.
    CurrentUser::currentUserFromJSON(doc);
    EXPECT_TRUE(debugLines.empty());
    enableDebugLog();
    CurrentUser::currentUserFromJSON(doc);
    ASSERT_EQ(debugLines.size(), 1u);
    // Searching backwards from position 0 can match at the start alone, so this is a "starts with"
    // check.
    EXPECT_EQ(debugLines[0].rfind("tagstags", 0), 0u);
    EXPECT_EQ(debugLines[0], "tagstags [\"a\"]\n");
    debugLines.clear();
    // Missing tags still print a line, with nil in place of the list.
    CurrentUser::currentUserFromJSON(Json{{"uid", "u"}, {"name", "n"}});
    EXPECT_EQ(debugLines, std::vector<std::string>{"tagstags nil\n"});
}

TEST_F(CurrentUserTest, WithoutAStoredStateTheUserIsStillRead) {
    // An opener that returns null stands for defaults that cannot be opened. The login must still
    // succeed, and the token "j" is then not stored at all.
    platform::setKeyValueSuiteOpener([](std::string_view) { return nullptr; });
    auto [user, error] = detail::readLoggedInUser(Json{{"uid", "u"}, {"name", "n"}, {"jwt", "j"}});
    ASSERT_TRUE(user);
    EXPECT_TRUE(secure->get("Palvero_JWT").absent());
}

TEST_F(CurrentUserTest, TheEntityReaderAloneStoresNothing) {
    // Had the entity reader stored its token, "j" would have replaced this value.
    ASSERT_TRUE(Keys().setString(Keys::KEY_JWT, "earlier"));
    auto [user, error] = CurrentUser::currentUserFromJSON(Json{{"uid", "u"}, {"name", "n"}, {"jwt", "j"}});
    ASSERT_TRUE(user);
    EXPECT_EQ(user->jwt(), "j");
    EXPECT_EQ(secure->get("Palvero_JWT").value, "earlier");
}

}  // namespace
}  // namespace palvero::testing
