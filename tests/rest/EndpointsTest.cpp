// Every endpoint operation once, table-driven, through libcurl against the test service: the exact
// request it sends, its login gate, its reachability gate, and the raw answer it hands back.
#include <gtest/gtest.h>

#include "config/SDKUserDefaults.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/config/HostApp.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/User.hpp"
#include "rest/EndpointFixture.hpp"

namespace palvero::detail {
namespace {

using T = PalveroTypes;

class EndpointsTest : public EndpointTable {};

std::string client(std::string path) {
    // Gives the versioned path, "/messages" becoming "/v3.0/messages". The online-members and
    // extension rows write their paths out in full because they carry no version prefix.
    return "/v3.0" + path;
}

TEST_F(EndpointsTest, MessageOperations) {
    auto text = std::make_shared<TextMessage>("u2", "hello", T::ReceiverType::user);
    auto reply = std::make_shared<TextMessage>("g1", "in thread", T::ReceiverType::group);
    // The thread path is built from the parent id, so this 77 is what appears in
    // "/messages/77/thread"; the receiver "g1" goes only into the body.
    reply->setParentMessageId(77);
    auto edited = std::make_shared<TextMessage>("u2", "fixed", T::ReceiverType::user);
    edited->setId(15);
    // A plain BaseMessage has no content to serialise even though its type says text. Editing it
    // still sends a PUT with an empty object, while sending it is refused, as the next test shows.
    auto plain = std::make_shared<BaseMessage>("u2", T::MessageType::text, T::ReceiverType::user);
    plain->setId(16);
    auto custom = std::make_shared<CustomMessage>("g1", T::ReceiverType::group, Json{{"poll", {1, 2}}});
    // Every unread count carries these two items. The others are added only when they apply: with
    // the blocked-users flag false the item is left out, not sent as "0".
    const Items unread{{"unread", "1"}, {"count", "1"}};
    Items unreadHidden = unread;
    unreadHidden["hideMessagesFromBlockedUsers"] = "1";
    Items byGroups = unread;
    byGroups["receiverType"] = "group";
    Items byUsersHidden = unreadHidden;
    byUsersHidden["receiverType"] = "user";

    // The bodies as the service reads them: "data" is a JSON document held as a text.
    const auto textBody = [](const char* receiver, const char* receiverType, const char* data) {
        // Because "data" is compared as a string, its key order and spacing count: keys are sorted
        // and there are no spaces, so "muid" precedes "text". The "muid" is present as an empty
        // text although no test message sets one.
        return Json{{"category", "message"},
                    {"data", data},
                    {"receiver", receiver},
                    {"receiverType", receiverType},
                    {"type", "text"}};
    };
    const Json customBody{{"category", "message"},
                          {"data", R"({"customData":{"poll":[1,2]},"muid":""})"},
                          {"receiver", "g1"},
                          {"receiverType", "group"},
                          {"type", "custom"}};

    // Rows that stop after the path expect neither a "?" nor a body, since the two fields then
    // default to none. Messages are captured as shared pointers, so each of the three passes sends
    // the same object.
    checkAll({
        {"send text", [=](auto c) { ApiConnection::sendMessage(*text, c); }, "POST", kApiClientHost,
         client("/messages"), std::nullopt, textBody("u2", "user", R"({"muid":"","text":"hello"})")},
        {"send custom", [=](auto c) { ApiConnection::sendMessage(*custom, c); }, "POST", kApiClientHost,
         client("/messages"), std::nullopt, customBody},
        {"thread reply", [=](auto c) { ApiConnection::sendThreadMessage(*reply, c); }, "POST", kApiClientHost,
         client("/messages/77/thread"), std::nullopt,
         textBody("g1", "group", R"({"muid":"","text":"in thread"})")},
        {"get", [](auto c) { ApiConnection::getMessage(42, c); }, "GET", kApiClientHost,
         client("/messages/42")},
        {"edit text", [=](auto c) { ApiConnection::editMessage(*edited, c); }, "PUT", kApiClientHost,
         client("/messages/15"), std::nullopt, textBody("u2", "user", R"({"muid":"","text":"fixed"})")},
        {"edit other kind", [=](auto c) { ApiConnection::editMessage(*plain, c); }, "PUT", kApiClientHost,
         client("/messages/16"), std::nullopt, Json::object()},
        {"delete", [](auto c) { ApiConnection::deleteMessage(42, c); }, "DELETE", kApiClientHost,
         client("/messages/42")},
        {"unread of all",
         [](auto c) { ApiConnection::getUnreadMessageCount(std::nullopt, std::nullopt, false, c); }, "GET",
         kApiClientHost, client("/messages"), unread},
        {"unread of a user beats the group",
         [](auto c) { ApiConnection::getUnreadMessageCount("u2", "g1", true, c); }, "GET", kApiClientHost,
         client("/users/u2/messages"), unreadHidden},
        {"unread of a group",
         [](auto c) { ApiConnection::getUnreadMessageCount(std::nullopt, "g1", false, c); }, "GET",
         kApiClientHost, client("/groups/g1/messages"), unread},
        {"unread id cannot add items",
         [](auto c) {
             // The id is one path segment, so "/", "?" and "#" are escaped as %2F, %3F and %23,
             // while "=" and "&" may stay as they are in a path. Without the escaping, the "?"
             // would start the query early and "unread=0" would compete with the real "unread=1".
             ApiConnection::getUnreadMessageCount("u2/x?unread=0&count=0#", std::nullopt, false, c);
         },
         "GET", kApiClientHost, client("/users/u2%2Fx%3Funread=0&count=0%23/messages"), unread},
        {"unread of all groups",
         [](auto c) { ApiConnection::getUnreadMessageCountByReceiverType(T::ReceiverType::group, false, c); },
         "GET", kApiClientHost, client("/messages"), byGroups},
        {"unread of all users, blocked hidden",
         [](auto c) { ApiConnection::getUnreadMessageCountByReceiverType(T::ReceiverType::user, true, c); },
         "GET", kApiClientHost, client("/messages"), byUsersHidden},
    });
}

TEST_F(EndpointsTest, SendingAKindWithoutABodyIsRefusedWithoutARequest) {
    BaseMessage plain("u2", T::MessageType::text, T::ReceiverType::user);
    // Both operations have the same signature, so one loop covers them. Capturing plain by
    // reference is enough here, because the refusal is expected before the call returns.
    for (auto send : {&ApiConnection::sendMessage, &ApiConnection::sendThreadMessage}) {
        Outcome out = run([&](auto c) { send(plain, c); });
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->errorCode(), "ERROR_UNSUPPORTED_MESSAGE");
        EXPECT_TRUE(out.beforeReturn);
    }
    // The same message is now wrong in two ways, unsupported and sent without a login, so the
    // error that comes back shows which check runs first.
    setStored({std::nullopt, "abc", "secret-token", kChatHost});
    Outcome out = run([&](auto c) { ApiConnection::sendMessage(plain, c); });
    EXPECT_EQ(out.error->errorCode(), "ERROR_USER_NOT_LOGGED_IN") << "the login gate comes first";
    EXPECT_EQ(service->requestCount(), 0u);
}

TEST_F(EndpointsTest, UserAndBlockOperations) {
    User user("u2", "Ann");
    // The body carries only what was set: name, tags and uid, with no empty entries for the rest
    // of the user's fields.
    user.setTags({"vip"});
    const Json userBody{{"name", "Ann"}, {"tags", Json::array({"vip"})}, {"uid", "u2"}};
    // Json::array is spelled out because a one-element brace list is ambiguous in the JSON library
    // and could end up as a bare string instead of a list.
    const Json blockOne{{"blockedUids", Json::array({"u3"})}};
    const Json blockTwo{{"blockedUids", Json::array({"u3", "u4"})}};
    // The api-key and auth-key variants produce identical requests, both with the key in "apiKey",
    // and go to kApiHost. The rows from the current-user update onwards go to kApiClientHost. The
    // first five have no login gate, since they bring their own key or token; "token-1" must win
    // over the stored "secret-token".
    checkAll({
        {"create with api key", [&](auto c) { ApiConnection::createUserWithApiKey(user, "key-1", c); },
         "POST", kApiHost, client("/users"), std::nullopt, userBody, Headers::apiKey, false},
        {"create with auth key", [&](auto c) { ApiConnection::createUserWithAuthKey(user, "key-1", c); },
         "POST", kApiHost, client("/users"), std::nullopt, userBody, Headers::apiKey, false},
        {"update with api key", [&](auto c) { ApiConnection::updateUserWithApiKey(user, "key-1", c); }, "PUT",
         kApiHost, client("/users/u2"), std::nullopt, userBody, Headers::apiKey, false},
        {"update with auth key", [&](auto c) { ApiConnection::updateUserWithAuthKey(user, "key-1", c); },
         "PUT", kApiHost, client("/users/u2"), std::nullopt, userBody, Headers::apiKey, false},
        {"update current user", [&](auto c) { ApiConnection::updateCurrentUser("token-1", user, c); }, "PUT",
         kApiClientHost, client("/me"), std::nullopt, userBody, Headers::authToken, false},
        {"get user", [](auto c) { ApiConnection::getUser("u 2", c); }, "GET", kApiClientHost,
         client("/users/u%202")},
        {"block one", [](auto c) { ApiConnection::blockUsers({"u3"}, c); }, "POST", kApiClientHost,
         client("/blockedusers"), std::nullopt, blockOne},
        {"unblock",
         [](auto c) {
             // This DELETE has a body: the uids travel as JSON and not in the path, so the
             // transport must send content with that method too.
             ApiConnection::unblockUsers({"u3", "u4"}, c);
         },
         "DELETE", kApiClientHost, client("/blockedusers"), std::nullopt, blockTwo},
    });
}

TEST_F(EndpointsTest, UpdatingAUserWithoutUidSendsNothing) {
    // The uid is a path segment of the update URL, so a user without one has no address to be sent
    // to. Both variants report it through the completion, and the service sees nothing.
    User nobody;
    for (auto update : {&ApiConnection::updateUserWithApiKey, &ApiConnection::updateUserWithAuthKey}) {
        Outcome out = run([&](auto c) { update(nobody, "key-1", c); });
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->errorCode(), "ERROR_BLANK_UID");
    }
    EXPECT_EQ(service->requestCount(), 0u);
}

TEST_F(EndpointsTest, GroupAndMemberOperations) {
    // No password is given, and the expected body has no "password" entry rather than a null one.
    Group group("g1", "Team", T::groupType::public_, std::nullopt);
    const Json groupBody{{"guid", "g1"}, {"name", "Team"}, {"type", "public"}};
    // addGroupMembers passes this object through unchanged, so the caller decides which lists it
    // contains.
    const Json bulk{{"participants", Json::array({"u3"})}, {"admins", Json::array({"u4"})}};
    // joinGroup sends a password only for a password group: the "ignored" text of the public join
    // is dropped. A password group joined without one still sends an empty object and leaves the
    // refusal to the service. Watch the argument order: kickGroupMember and transferGroupOwnership
    // take the uid before the group id, while banGroupMember, unbanGroupMember and
    // updateGroupMemberScope take the group id first.
    checkAll({
        {"create", [&](auto c) { ApiConnection::createGroup(group, c); }, "POST", kApiClientHost,
         client("/groups"), std::nullopt, groupBody},
        {"update", [&](auto c) { ApiConnection::updateGroup(group, c); }, "PUT", kApiClientHost,
         client("/groups/g1"), std::nullopt, groupBody},
        {"delete", [](auto c) { ApiConnection::deleteGroup("g1", c); }, "DELETE", kApiClientHost,
         client("/groups/g1")},
        {"get", [](auto c) { ApiConnection::getGroup("g1", c); }, "GET", kApiClientHost,
         client("/groups/g1")},
        {"join public",
         [](auto c) { ApiConnection::joinGroup("g1", T::groupType::public_, std::string("ignored"), c); },
         "POST", kApiClientHost, client("/groups/g1/members"), std::nullopt, Json::object()},
        {"join private",
         [](auto c) { ApiConnection::joinGroup("g1", T::groupType::private_, std::nullopt, c); }, "POST",
         kApiClientHost, client("/groups/g1/members"), std::nullopt, Json::object()},
        {"join password", [](auto c) { ApiConnection::joinGroup("g1", T::groupType::password, "pw", c); },
         "POST", kApiClientHost, client("/groups/g1/members"), std::nullopt, Json{{"password", "pw"}}},
        {"join password without one",
         [](auto c) { ApiConnection::joinGroup("g1", T::groupType::password, std::nullopt, c); }, "POST",
         kApiClientHost, client("/groups/g1/members"), std::nullopt, Json::object()},
        {"leave", [](auto c) { ApiConnection::leaveGroup("g1", c); }, "DELETE", kApiClientHost,
         client("/groups/g1/members")},
        {"scope",
         [](auto c) {
             // The scope travels as its text "moderator" in the body, and the uid goes into the
             // path.
             ApiConnection::updateGroupMemberScope("g1", "u3", T::GroupMemberScopeType::moderator, c);
         },
         "PUT", kApiClientHost, client("/groups/g1/members/u3"), std::nullopt, Json{{"scope", "moderator"}}},
        {"kick takes the uid first", [](auto c) { ApiConnection::kickGroupMember("u3", "g1", c); }, "DELETE",
         kApiClientHost, client("/groups/g1/members/u3")},
        {"ban", [](auto c) { ApiConnection::banGroupMember("g1", "u3", c); }, "POST", kApiClientHost,
         client("/groups/g1/bannedusers/u3")},
        {"unban", [](auto c) { ApiConnection::unbanGroupMember("g1", "u3", c); }, "DELETE", kApiClientHost,
         client("/groups/g1/bannedusers/u3")},
        {"add members", [&](auto c) { ApiConnection::addGroupMembers(bulk, "g1", c); }, "PUT", kApiClientHost,
         client("/groups/g1/members"), std::nullopt, bulk},
        {"transfer ownership", [](auto c) { ApiConnection::transferGroupOwnership("u3", "g1", c); }, "PATCH",
         kApiClientHost, client("/groups/g1/owner"), std::nullopt, Json{{"owner", "u3"}}, Headers::defaults,
         false},
        {"online users", [](auto c) { ApiConnection::getOnlineUserCount(c); }, "POST", kOnlineHost,
         "/api/v1/online-members", std::nullopt, std::nullopt, Headers::online, false},
        {"online group members",
         [](auto c) {
             // With groups given, the body lists them; the user count posts to the same path
             // without any body, so the body alone tells the two requests apart. Both use
             // "authorization" with the stored "jwt-1" and have no login gate.
             ApiConnection::getOnlineGroupMemberCount({"g1", "g2"}, c);
         },
         "POST", kOnlineHost, "/api/v1/online-members", std::nullopt,
         Json{{"groups", Json::array({"g1", "g2"})}}, Headers::online, false},
    });
}

TEST_F(EndpointsTest, GroupEdgesSendNothing) {
    // A scope number outside the three scopes has no text to send.
    Outcome out = run([](auto c) {
        // The value 7 matches no scope, so the operation has to stop before a body is built;
        // beforeReturn shows that it answers at once.
        ApiConnection::updateGroupMemberScope("g1", "u3", static_cast<T::GroupMemberScopeType>(7), c);
    });
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorCode(), "ERROR_INVALID_SCOPE");
    EXPECT_TRUE(out.beforeReturn);

    // No stored chat host: the online-members URL cannot be made; the failure still comes once.
    SDKUserDefaults().remove(SDKUserDefaults::chat_host);
    // The host is made from the app id and the chat host, so removing the latter leaves nothing to
    // connect to. run() also checks that this failure path completes exactly once.
    out = run([](auto c) { ApiConnection::getOnlineUserCount(c); });
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorCode(), "ERROR_JSON_EXCEPTION");

    // Without a realtime token the online count carries no "authorization" field.
    setStored({"u1", "abc", "secret-token", kChatHost});
    // The chat host has to be restored first, or the call would fail as above and never reach the
    // header. The token is removed after setStored so that it is missing when the request is
    // built.
    SDKUserDefaults().remove(SDKUserDefaults::KEY_JWT);
    out = run([](auto c) { ApiConnection::getOnlineUserCount(c); });
    ASSERT_FALSE(out.error);
    // The count of 1 also proves that the two refused calls above sent nothing.
    ASSERT_EQ(service->requestCount(), 1u);
    EXPECT_FALSE(lastRequest().header("authorization"));
}

TEST_F(EndpointsTest, ConversationOperations) {
    // Only the group type selects the "/groups" path; user and none both lead to "/users".
    // Deleting has no login gate although reading does, so in the logged-out pass the delete is
    // expected to reach the service.
    checkAll({
        {"get user conversation",
         [](auto c) { ApiConnection::getConversation("u1", T::ConversationType::user, c); }, "GET",
         kApiClientHost, client("/users/u1/conversation")},
        {"get group conversation",
         [](auto c) { ApiConnection::getConversation("g1", T::ConversationType::group, c); }, "GET",
         kApiClientHost, client("/groups/g1/conversation")},
        {"type none reads the user path",
         [](auto c) { ApiConnection::getConversation("u1", T::ConversationType::none, c); }, "GET",
         kApiClientHost, client("/users/u1/conversation")},
        {"delete group conversation",
         [](auto c) { ApiConnection::deleteConversation("g1", T::ConversationType::group, c); }, "DELETE",
         kApiClientHost, client("/groups/g1/conversation"), std::nullopt, std::nullopt, Headers::defaults,
         false},
    });
}

TEST_F(EndpointsTest, ListOperations) {
    UsersQuery users;
    users.limit = 30;
    // A whole number still shows a fraction here, "42.0", while the groups and members lists write
    // "42" and "7" and the banned list "3.0". The service sees these texts, so a shared formatter
    // would change the requests.
    users.cursor = 42;
    users.page = 2;
    users.status = T::UserStatus::available;
    users.searchKey = "an";
    users.hideBlockedUsers = true;
    // Both role and roles are set to show that the list wins: the query has "roles" as "mod,vip"
    // and no "admin". In firstUsers the single role stands alone and is sent under the same name,
    // "roles".
    users.role = "admin";
    users.roles = std::vector<std::string>{"mod", "vip"};
    users.friendsOnly = true;
    users.tags = std::vector<std::string>{"t1", "t2"};
    users.withTags = true;
    users.uids = std::vector<std::string>{"u2", "u3"};
    UsersQuery firstUsers;
    firstUsers.limit = 30;
    firstUsers.role = "admin";
    // Empty texts and empty lists count as not set: the expected query has only "per_page" and
    // "roles", with no bare "searchKey=", "tags=" or "uids=".
    firstUsers.searchKey = "";
    firstUsers.tags = std::vector<std::string>{};
    firstUsers.uids = std::vector<std::string>{};
    UsersQuery halfCursor;
    halfCursor.limit = 5;
    halfCursor.cursor = 2.5;

    GroupsQuery groups;
    groups.limit = 10;
    groups.cursor = 42;
    groups.page = 3;
    groups.searchKey = "te";
    // Sent under another name, "hasJoined", so searching for the field name alone will not find
    // the item.
    groups.joinedOnly = true;
    groups.withTags = true;
    groups.tags = std::vector<std::string>{"a"};

    GroupMembersQuery members;
    members.limit = 10;
    members.cursor = 7;
    members.searchKey = "x";
    members.scopes = std::vector<std::string>{"admin", "moderator"};

    BannedGroupMembersQuery banned;
    banned.limit = 10;
    banned.cursor = 3;
    banned.page = 1;
    banned.searchKey = "b";

    ConversationsQuery conversations;
    conversations.conversationType = T::ConversationType::group;
    conversations.limit = 20;
    conversations.withUserAndGroupTags = true;
    conversations.page = 4;
    // Leaving the tag switch off still sends "withUserAndGroupTags" as "0", unlike the flags of
    // the users list, which are left out when off. The unset conversation type, in contrast, is
    // omitted.
    ConversationsQuery anyConversation;
    anyConversation.limit = 20;

    BlockedUsersQuery blocked;
    blocked.limit = 100;
    blocked.page = 2;
    blocked.direction = T::Blocked::hasBlockedMe;
    // With no direction set, the item is omitted and no default is sent in its place.
    BlockedUsersQuery blockedFirst;
    blockedFirst.limit = 100;

    checkAll({
        {"users, every filter", [&](auto c) { ApiConnection::getUsers(users, c); }, "GET", kApiClientHost,
         client("/users"),
         Items{{"per_page", "30"},
               {"cursor", "42.0"},
               {"page", "2"},
               {"searchKey", "an"},
               {"status", "available"},
               {"roles", "mod,vip"},
               {"tags", "t1,t2"},
               {"hideBlockedUsers", "1"},
               {"friendsOnly", "1"},
               {"withTags", "1"},
               {"uids", "u2,u3"}}},
        {"users, first page", [&](auto c) { ApiConnection::getUsers(firstUsers, c); }, "GET", kApiClientHost,
         client("/users"), Items{{"per_page", "30"}, {"roles", "admin"}}},
        {"users, fractional cursor", [&](auto c) { ApiConnection::getUsers(halfCursor, c); }, "GET",
         kApiClientHost, client("/users"), Items{{"per_page", "5"}, {"cursor", "2.5"}}},
        {"groups", [&](auto c) { ApiConnection::getGroups(groups, c); }, "GET", kApiClientHost,
         client("/groups"),
         Items{{"per_page", "10"},
               {"cursor", "42"},
               {"page", "3"},
               {"searchKey", "te"},
               {"hasJoined", "1"},
               {"withTags", "1"},
               {"tags", "a"}}},
        {"members", [&](auto c) { ApiConnection::getGroupMembers("g1", members, c); }, "GET", kApiClientHost,
         client("/groups/g1/members"),
         Items{{"per_page", "10"}, {"cursor", "7"}, {"searchKey", "x"}, {"scopes", "admin,moderator"}}},
        {"banned members", [&](auto c) { ApiConnection::getBannedGroupMembers("g1", banned, c); }, "GET",
         kApiClientHost, client("/groups/g1/bannedusers"),
         Items{{"per_page", "10"}, {"cursor", "3.0"}, {"page", "1"}, {"searchKey", "b"}}},
        {"conversations", [&](auto c) { ApiConnection::getConversations(conversations, c); }, "GET",
         kApiClientHost, client("/conversations"),
         Items{{"per_page", "20"},
               {"page", "4"},
               {"conversationType", "group"},
               {"withUserAndGroupTags", "1"}}},
        {"conversations of any type, tags off",
         [&](auto c) { ApiConnection::getConversations(anyConversation, c); }, "GET", kApiClientHost,
         client("/conversations"), Items{{"per_page", "20"}, {"withUserAndGroupTags", "0"}}},
        {"blocked users", [&](auto c) { ApiConnection::getBlockedUsers(blocked, c); }, "GET", kApiClientHost,
         client("/blockedusers"), Items{{"per_page", "100"}, {"page", "2"}, {"direction", "hasBlockedMe"}}},
        {"blocked users, no direction", [&](auto c) { ApiConnection::getBlockedUsers(blockedFirst, c); },
         "GET", kApiClientHost, client("/blockedusers"), Items{{"per_page", "100"}}},
    });
}

TEST_F(EndpointsTest, MessageListOperations) {
    MessagesQuery all;
    all.limit = 30;
    all.sentAt = 1700000000;
    all.messageId = 9;
    all.direction = affix::append;
    all.unread = true;
    all.undelivered = true;
    all.hideMessagesFromBlockedUsers = true;
    all.hideDeleted = true;
    // Zero is a real value here and is sent as "updatedAt" "0", whereas the zero sentAt of the
    // polled query below is left out.
    all.updatedAfter = 0;
    all.updatesOnly = true;
    // The single category and type compete with the lists further down. Where lists are supported
    // they win, so "categories" is "message,custom"; the thread request takes the single values
    // instead.
    all.category = "message";
    all.type = "text";
    all.categories = std::vector<std::string>{"message", "custom"};
    all.types = std::vector<std::string>{"image", "video"};
    all.hideReplies = true;
    all.searchKey = "never on the all list";
    MessagesQuery polled;
    polled.limit = 30;
    // A zero time and a negative id are both treated as not set: neither "sentAt" nor "id" is
    // expected. The empty categories list falls back to the single category, sent as "categories"
    // "message".
    polled.sentAt = 0;
    polled.messageId = -4;
    polled.polling = true;
    polled.category = "message";
    polled.categories = std::vector<std::string>{};
    MessagesQuery thread = all;
    // No direction is set, which gives "affix" "prepend". The single type goes out as "types" on
    // the group list, but as "type" on a thread.
    MessagesQuery narrow;
    narrow.limit = 10;
    narrow.messageId = 5;
    narrow.searchKey = "";
    narrow.type = "text";
    narrow.hideReplies = true;

    const Items allItems{{"per_page", "30"},
                         {"sentAt", "1700000000"},
                         {"id", "9"},
                         {"affix", "append"},
                         {"unread", "1"},
                         {"undelivered", "1"},
                         {"hideMessagesFromBlockedUsers", "1"},
                         {"hideDeleted", "1"},
                         {"updatedAt", "0"},
                         {"updatesOnly", "1"},
                         {"categories", "message,custom"},
                         {"types", "image,video"},
                         {"hideReplies", "1"},
                         {"missedMessages", "1"}};
    Items threadItems = allItems;
    // A thread request has no message id, lists, reply filter or "missedMessages"; the paging,
    // time and flag items stay. It then gains the single category and type and the search text,
    // which the list of all conversations drops.
    for (const char* key : {"id", "categories", "types", "hideReplies", "missedMessages"})
        threadItems.erase(key);
    threadItems["category"] = "message";
    threadItems["type"] = "text";
    threadItems["searchKey"] = "never on the all list";
    Items userItems = allItems;
    // A user's list differs from the list of all conversations in two items only: it has no
    // "missedMessages", and it does send the search text.
    userItems.erase("missedMessages");
    userItems["searchKey"] = "never on the all list";
    const Items narrowItems{
        {"per_page", "10"}, {"id", "5"}, {"affix", "prepend"}, {"types", "text"}, {"hideReplies", "1"}};
    Items bySender = narrowItems;
    bySender["uid"] = "u3";

    // A thread without a parent id asks for parent 0 instead of failing. An empty sender uid adds
    // no "uid" item, so that request equals the plain group list.
    checkAll({
        {"all conversations", [&](auto c) { ApiConnection::getMessages(all, c); }, "GET", kApiClientHost,
         client("/messages"), allItems},
        {"polling", [&](auto c) { ApiConnection::pollMessages(polled, c); }, "GET", kApiClientHost,
         client("/messages"),
         Items{{"per_page", "30"}, {"affix", "prepend"}, {"categories", "message"}, {"polling", "1"}}},
        {"thread", [&](auto c) { ApiConnection::getThreadMessages(7, thread, c); }, "GET", kApiClientHost,
         client("/messages/7/thread"), threadItems},
        {"thread without parent", [&](auto c) { ApiConnection::getThreadMessages(std::nullopt, narrow, c); },
         "GET", kApiClientHost, client("/messages/0/thread"),
         Items{{"per_page", "10"}, {"affix", "prepend"}, {"type", "text"}}},
        {"user", [&](auto c) { ApiConnection::getUserMessages("u2", all, c); }, "GET", kApiClientHost,
         client("/users/u2/messages"), userItems},
        {"group", [&](auto c) { ApiConnection::getGroupMessages("g1", narrow, c); }, "GET", kApiClientHost,
         client("/groups/g1/messages"), narrowItems},
        {"group by sender", [&](auto c) { ApiConnection::getGroupMessagesByUid("g1", "u3", narrow, c); },
         "GET", kApiClientHost, client("/groups/g1/messages"), bySender},
        {"group by sender, empty uid",
         [&](auto c) { ApiConnection::getGroupMessagesByUid("g1", "", narrow, c); }, "GET", kApiClientHost,
         client("/groups/g1/messages"), narrowItems},
    });
}

}  // namespace
}  // namespace palvero::detail

namespace palvero::detail {
namespace {

TEST_F(EndpointsTest, ExtensionOperations) {
    // The region becomes part of the extension host: slug "poll-2" and region "eu" give
    // "poll-2-eu.palvero.chat".
    facadeState().update([](FacadeValues& v) { v.region = "eu"; });
    // The development switch moves the other hosts, never the extensions'.
    HostApp app;
    app.setInfoValue("PalverixDevelopment", std::string(build::kDevelopmentCode));
    HostApp::install(app);
    const std::string extHost = "poll-2-eu.palvero.chat";
    // The text holds a space and "&" to prove the encoding: unescaped, the "&" would split off an
    // item named "c". The number has no text form in a query, so GET sends just "count", while
    // POST keeps the 3 in its JSON body.
    const Json map{{"question", "a b&c"}, {"count", 3}};
    checkAll({
        {"GET sends the map as query, a number as a bare name",
         [&](auto c) { ApiConnection::callExtension("poll-2", HTTPMethod::get, "v1/votes", map, c); }, "GET",
         extHost, "/v1/votes", Items{{"question", "a b&c"}, {"count", std::nullopt}}, std::nullopt,
         Headers::defaults, false},
        {"POST sends the map as JSON",
         [&](auto c) { ApiConnection::callExtension("poll-2", HTTPMethod::post, "v1/votes", map, c); },
         "POST", extHost, "/v1/votes", std::nullopt, map, Headers::defaults, false},
        {"DELETE without a map sends no body",
         [&](auto c) {
             // The slash between host and path is added by the call: "v1/votes/9" arrives as
             // "/v1/votes/9".
             ApiConnection::callExtension("poll-2", HTTPMethod::delete_, "v1/votes/9", std::nullopt, c);
         },
         "DELETE", extHost, "/v1/votes/9", std::nullopt, std::nullopt, Headers::defaults, false},
        {"the request held in the extension strings",
         [&](auto c) {
             // The overload without a slug takes its target from these two strings. They are set
             // inside the row because the rows before it overwrite them, and every pass runs all
             // rows again.
             setExtensionHost("stickers-eu.palvero.chat");
             setExtensionPath("/v1/list");
             ApiConnection::callExtension(HTTPMethod::get, std::nullopt, c);
         },
         "GET", "stickers-eu.palvero.chat", "/v1/list", std::nullopt, std::nullopt, Headers::defaults, false},
    });
    // The strings are read straight after the call, without waiting for its completion, so they
    // must be written before it returns. The last row left the stickers host and "/v1/list" there,
    // so these values can only come from this call.
    ApiConnection::callExtension("poll-2", HTTPMethod::get, "v2/x", std::nullopt, [](auto, auto) {});
    EXPECT_EQ(extensionHost(), extHost);
    EXPECT_EQ(extensionPath(), "/v2/x");
}

TEST_F(EndpointsTest, ASlugThatCouldChangeTheHostIsRefused) {
    facadeState().update([](FacadeValues& v) { v.region = "eu"; });
    // A marker value: if a refused slug were stored before being checked, this text would be gone
    // at the end.
    setExtensionHost("before");
    // The slug is placed at the front of the host name, so a character with a meaning in a URL
    // could redirect the request: "." adds a label, "/" or "?" ends the host, "@" turns what
    // precedes it into user information, and a line break could start a new header field. The
    // empty slug, the space and the non-ASCII letter are refused as well.
    for (const std::string slug :
         {"", "a.b", "evil.com/x?", "a b", "poll@other", "p\xc3\xb6ll", "x\r\nHost: y"}) {
        SCOPED_TRACE(slug);
        Outcome out = run(
            [&](auto c) { ApiConnection::callExtension(slug, HTTPMethod::post, "v1", Json::object(), c); });
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->errorCode(), "ERROR_INVALID_EXTENSION_SLUG");
        EXPECT_TRUE(out.beforeReturn);
    }
    EXPECT_EQ(extensionHost(), "before");
    EXPECT_EQ(service->requestCount(), 0u);
    // The counterpart to the refusals: upper and lower case letters, digits and inner hyphens are
    // accepted.
    EXPECT_TRUE(ApiConnection::isValidExtensionSlug("Poll-2-x"));
}

}  // namespace
}  // namespace palvero::detail
