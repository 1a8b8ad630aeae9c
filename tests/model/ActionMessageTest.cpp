// The action message: subjects, scopes, display sentences, departures from the common reading, nesting bound.
#include <gtest/gtest.h>

#include "model/MessageFactory.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/TextMessage.hpp"

using palvero::ActionMessage;
using palvero::Json;
using Scope = palvero::PalveroTypes::GroupMemberScopeType;

namespace {

// The subjects as the server wraps them: entityType selects the model that is built from entity.
// Each name equals its id, so the sentences below can be read straight off the table.
const char* kU1 = R"({"entityType":"user","entity":{"uid":"u1","name":"u1"}})";
const char* kU2 = R"({"entityType":"user","entity":{"uid":"u2","name":"u2"}})";
const char* kG1 = R"({"entityType":"group","entity":{"guid":"g1","name":"g1"}})";

// Builds a group member action with the id "11". A null argument leaves its key out altogether,
// which is how the tests make a missing subject; it does not write a JSON null.
Json action(const std::string& action, const char* by, const char* forEntity, const char* on,
            const char* extras = nullptr) {
    Json d = Json::parse(R"({"id":"11","category":"action","type":"groupMember","receiverType":"group",
                             "receiver":"g1","data":{"entities":{}}})");
    d["data"]["action"] = action;
    if (by) d["data"]["entities"]["by"] = Json::parse(by);
    if (forEntity) d["data"]["entities"]["for"] = Json::parse(forEntity);
    if (on) d["data"]["entities"]["on"] = Json::parse(on);
    if (extras) d["data"]["extras"] = Json::parse(extras);
    return d;
}

// Expects no error and answers null when the value is missing or of another class, so each caller
// asserts the pointer before using it.
std::shared_ptr<ActionMessage> read(const Json& d) {
    auto r = ActionMessage::actionMessageFromJSON(&d);
    EXPECT_FALSE(r.error) << (r.error ? r.error->errorDescription() : "");
    return std::dynamic_pointer_cast<ActionMessage>(r.value);
}

TEST(ActionMessage, Sentences) {
    const char* kScope = R"({"scope":{"new":"moderator","old":"participant"}})";
    const char* kTextMessage =
        R"({"entityType":"message","entity":{"id":"7","category":"message","type":"text",
                                   "receiverType":"user","data":{"text":"t"}}})";
    struct Case {
        const char* action;
        const char* by;
        const char* forEntity;
        const char* on;
        const char* extras;
        const char* sentence;
    };
    // The rows without a `for` entity show where it counts: "joined" and "kicked" then lose the
    // actor's name but keep the space before the verb, while "scopeChanged" still names the actor.
    // A subject of the wrong kind, such as a group that was "added" or a user that was "deleted",
    // gives no sentence, and neither does an unknown action or one in other letter case.
    for (const Case& c :
         std::vector<Case>{{"joined", kU1, kG1, nullptr, nullptr, "u1 joined"},
                           {"left", kU1, kG1, nullptr, nullptr, "u1 left"},
                           {"joined", kU1, nullptr, nullptr, nullptr, " joined"},
                           {"kicked", kU1, kG1, kU2, nullptr, "u1 kicked u2"},
                           {"kicked", kU1, nullptr, kU2, nullptr, " kicked u2"},
                           {"banned", kU1, kG1, kU2, nullptr, "u1 banned u2"},
                           {"unbanned", kU1, kG1, kU2, nullptr, "u1 unbanned u2"},
                           {"added", kU1, kU2, kU2, nullptr, "u1 added u2"},
                           {"added", kU1, kG1, kG1, nullptr, ""},
                           {"scopeChanged", kU1, kG1, kU2, kScope, "u1 made u2 moderator"},
                           {"scopeChanged", kU1, nullptr, kU2, kScope, "u1 made u2 moderator"},
                           {"edited", kU1, kG1, kTextMessage, nullptr, "Message is edited."},
                           {"deleted", kU1, kG1, kTextMessage, nullptr, "Message is deleted."},
                           {"deleted", kU1, kG1, kU2, nullptr, ""},
                           {"exploded", kU1, kG1, nullptr, nullptr, ""},
                           {"Joined", kU1, kG1, nullptr, nullptr, ""}}) {
        auto m = read(action(c.action, c.by, c.forEntity, c.on, c.extras));
        ASSERT_TRUE(m) << c.action;
        EXPECT_EQ(m->message(), c.sentence) << c.action;
    }
}

// The sender comes from the `by` entity and the receiver from the `for` entity, although the
// message also carries "receiver":"g1" as plain text.
TEST(ActionMessage, SubjectsAndParties) {
    auto m = read(action("joined", kU1, kG1, nullptr));
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->sender());
    EXPECT_EQ(m->sender()->uid(), "u1");
    EXPECT_TRUE(std::dynamic_pointer_cast<palvero::User>(m->actionBy()));
    auto g = std::dynamic_pointer_cast<palvero::Group>(m->receiver());
    ASSERT_TRUE(g);
    // Compares pointers: both getters must share one object, not hold two equal groups.
    EXPECT_EQ(m->receiver(), m->actionFor());
    EXPECT_EQ(m->action(), palvero::PalveroTypes::actionType::joined);
    EXPECT_EQ(m->messageCategory(), palvero::PalveroTypes::MessageCategory::action);

    const char* textMessage =
        R"({"entityType":"message","entity":{"id":"7","category":"message","type":"text",
                                  "receiverType":"user","data":{"text":"t"}}})";
    auto edited = read(action("edited", kU1, kG1, textMessage));
    ASSERT_TRUE(edited);
    // A nested message is built as its own class, so its text can be reached through the cast.
    auto on = std::dynamic_pointer_cast<palvero::TextMessage>(edited->actionOn());
    ASSERT_TRUE(on);
    EXPECT_EQ(on->text(), "t");
}

// Three subjects that cannot be read: an entity type that an action does not take, a known one in
// other letter case, and a message whose type does not go with its category. As no error is set
// either, a caller has to check the value and cannot rely on the error alone.
TEST(ActionMessage, UnreadableSubjectGivesNeitherMessageNorError) {
    for (
        const char* on :
        {R"({"entityType":"call","entity":{"uid":"x"}})",
         R"({"entityType":"User","entity":{"uid":"x","name":"X"}})",
         R"({"entityType":"message","entity":{"id":"7","category":"message","type":"groupMember","data":{}}})"}) {
        Json d = action("kicked", kU1, kG1, on);
        auto r = ActionMessage::actionMessageFromJSON(&d);
        EXPECT_FALSE(r.value) << on;
        EXPECT_FALSE(r.error) << on;
    }
    // A nested message that fails passes its error on.
    Json d = action(
        "edited", kU1, kG1,
        R"({"entityType":"message","entity":{"id":"0","category":"message","type":"text","data":{}}})");
    // The refused id is the nested "0"; the outer action has the valid id "11".
    auto r = ActionMessage::actionMessageFromJSON(&d);
    EXPECT_FALSE(r.value);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->errorCode(), "ERROR_INVALID_MESSAGE_ID");
}

// The two scopes are read as a pair. One unknown or missing text puts both back to participant:
// with "Moderator" and "admin", even the valid old scope is dropped.
TEST(ActionMessage, Scopes) {
    struct Case {
        const char* extras;
        Scope newScope;
        Scope oldScope;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"scope":{"new":"moderator","old":"admin"}})", Scope::moderator, Scope::admin},
             {R"({"scope":{"new":"Moderator","old":"admin"}})", Scope::participant, Scope::participant},
             {R"({"scope":{"new":"admin"}})", Scope::participant, Scope::participant},
             {R"({})", Scope::participant, Scope::participant}}) {
        auto m = read(action("scopeChanged", kU1, kG1, kU2, c.extras));
        ASSERT_TRUE(m) << c.extras;
        EXPECT_EQ(m->newScope(), c.newScope) << c.extras;
        EXPECT_EQ(m->oldScope(), c.oldScope) << c.extras;
    }
}

// An action ignores metadata and muid inside "data". It can also do without entities, type and
// receiver, and a null document gives a message with default values where an error might be
// expected.
TEST(ActionMessage, DeparturesFromTheCommonReading) {
    Json d = action("joined", kU1, kG1, nullptr);
    d["data"]["metadata"] = Json{{"k", 1}};
    d["data"]["muid"] = "m";
    auto m = read(d);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->metaData());
    EXPECT_EQ(m->muid(), "");

    Json single = Json::parse(R"({"id":"3","category":"action","data":{"action":"joined"}})");
    auto s = read(single);
    ASSERT_TRUE(s);
    // The raw data is the "data" object alone, written back as compact text.
    EXPECT_EQ(s->rawData(), R"({"action":"joined"})");

    auto none = ActionMessage::actionMessageFromJSON(nullptr);
    auto n = std::dynamic_pointer_cast<ActionMessage>(none.value);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->message(), "");
    EXPECT_EQ(n->messageCategory(), palvero::PalveroTypes::MessageCategory::action);
    EXPECT_EQ(n->newScope(), Scope::participant);

    // The constructor takes no category, so it must set action itself, along with the default
    // scopes.
    ActionMessage built("g1", palvero::PalveroTypes::MessageType::groupMember,
                        palvero::PalveroTypes::ReceiverType::group);
    EXPECT_EQ(built.messageCategory(), palvero::PalveroTypes::MessageCategory::action);
    EXPECT_EQ(built.receiverUid(), "g1");
    EXPECT_EQ(built.oldScope(), Scope::participant);
}

// An action about a message about an action ... deeper than the bound is refused with an error
// instead of recursing without end.
Json nestedActions(int levels) {
    // The core is a plain text message, which `levels` actions are then wrapped around: 2 gives an
    // action about an action about a text.
    Json inner = Json::parse(R"({"id":"1","category":"message","type":"text","data":{"text":"t"}})");
    for (int i = 0; i < levels; ++i) {
        Json outer =
            Json::parse(R"({"id":"2","category":"action","data":{"action":"edited","entities":{}}})");
        // A reference into `outer`, so it must be filled before `outer` is moved into `inner`
        // below. That move also gives `inner` a value again after it was moved from.
        Json& on = outer["data"]["entities"]["on"];
        on["entityType"] = "message";
        on["entity"] = std::move(inner);  // moved, never copied: a deep copy would recurse
        inner = std::move(outer);
    }
    return inner;
}

// Tests both sides of the limit: exactly kMaxMessageNesting actions are read, one more is refused.
TEST(ActionMessage, NestingIsBounded) {
    auto within =
        palvero::BaseMessage::baseMessageFromJSON(nestedActions(palvero::detail::kMaxMessageNesting));
    ASSERT_TRUE(within.value) << (within.error ? within.error->errorDescription() : "");

    auto beyond =
        palvero::BaseMessage::baseMessageFromJSON(nestedActions(palvero::detail::kMaxMessageNesting + 1));
    EXPECT_FALSE(beyond.value);
    ASSERT_TRUE(beyond.error);
    EXPECT_EQ(beyond.error->errorCode(), "ERROR_JSON_EXCEPTION");

    // Far deeper than any parsed reply: refused before any reader copies it.
    auto hostile = palvero::BaseMessage::baseMessageFromJSON(nestedActions(20000));
    EXPECT_FALSE(hostile.value);
    ASSERT_TRUE(hostile.error);
    EXPECT_EQ(hostile.error->errorCode(), "ERROR_JSON_EXCEPTION");
}

}  // namespace
