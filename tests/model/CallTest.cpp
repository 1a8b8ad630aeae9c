// The call message: constructor and body, and the tolerant key-by-key reader.
#include <gtest/gtest.h>

#include "palvero/model/Call.hpp"
#include "palvero/model/Group.hpp"

using palvero::Call;
using palvero::Json;
using RT = palvero::PalveroTypes::ReceiverType;
using MT = palvero::PalveroTypes::MessageType;
using Status = palvero::PalveroTypes::callStatus;
using CallType = palvero::PalveroTypes::CallType;

namespace {

// The cast gives null for a missing value or another class, so the tests assert the result before
// they use it.
std::shared_ptr<Call> read(const Json& d) {
    auto r = Call::callMessageFromJSON(&d);
    EXPECT_FALSE(r.error) << (r.error ? r.error->errorDescription() : "");
    return std::dynamic_pointer_cast<Call>(r.value);
}

// The message type follows from the call type, and the status stays unset until it is given. The
// body is compared as a whole, so a key too many fails as well: metadata may appear only once it
// has been set.
TEST(Call, ConstructorAndBody) {
    Call c("bob", CallType::video, RT::user);
    EXPECT_EQ(c.messageType(), MT::video);
    EXPECT_EQ(c.callType(), CallType::video);
    EXPECT_EQ(c.messageCategory(), palvero::PalveroTypes::MessageCategory::call);
    EXPECT_FALSE(c.callStatus());
    c.setCallStatus(Status::initiated);
    EXPECT_EQ(c.requestBody(), Json::parse(R"({"receiver":"bob","receiverType":"user","type":"video",
        "status":"initiated","muid":""})"));
    c.setMetaData(Json{{"k", 1}});
    EXPECT_EQ(c.requestBody()["metadata"], (Json{{"k", 1}}));
    EXPECT_EQ(Call("g", CallType::audio, RT::group).messageType(), MT::audio);
}

// The id must be text: the number 12 is refused, while "12" and even "abc" pass. The last row has
// wrong kinds in its other fields and is still read. A null document is no error either.
TEST(Call, IdIsTheOnlyError) {
    struct Case {
        const char* json;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{{R"({"id":12})", true},
                                           {"{}", true},
                                           {R"({"id":"0"})", true},
                                           {R"({"id":null})", true},
                                           {R"({"id":"abc"})", false},
                                           {R"({"id":"12","data":"x","receipts":5,"sentAt":"1"})", false}}) {
        Json d = Json::parse(c.json);
        auto r = Call::callMessageFromJSON(&d);
        // Ties the two together: the value is missing exactly in the rows marked as refused.
        EXPECT_EQ(!r.value, c.refused) << c.json;
        if (c.refused) {
            ASSERT_TRUE(r.error) << c.json;
            EXPECT_EQ(r.error->errorCode(), "ERROR_INVALID_MESSAGE_ID");
            EXPECT_EQ(r.error->errorDescription(), "Found invalid message id");
        } else {
            EXPECT_FALSE(r.error) << c.json;
        }
    }
    EXPECT_TRUE(Call::callMessageFromJSON(nullptr).value);
}

TEST(Call, WrongKindsLeaveFieldsAsTheyWere) {
    // Every top-level value of the wrong kind or text is skipped without an error.
    auto c =
        read(Json::parse(R"({"id":"5","receiverType":"USER","type":"AUDIO","category":"Call","sentAt":1.5,
        "sender":1,"receiver":true,"readAt":"1","deliveredAt":null,"editedBy":2,"parentId":"x","replyCount":"3",
        "muid":"top","conversationId":[]})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id(), 5);
    // Enum texts are matched by exact letter case, so "USER", "AUDIO" and "Call" each leave their
    // field unset.
    EXPECT_FALSE(c->receiverType() || c->messageType() || c->callType() || c->messageCategory());
    EXPECT_EQ(c->sentAt(), 0);
    EXPECT_EQ(c->senderUid(), "");
    EXPECT_EQ(c->readAt(), 0);
    EXPECT_EQ(c->parentMessageId(), 0);
    EXPECT_EQ(c->replyCount(), 0);
    EXPECT_EQ(c->muid(), "");
    EXPECT_FALSE(c->rawData());

    // The same keys with fitting kinds. Note the differences: parentId is a number written as
    // text, replyCount a plain number, and deliveredAt keeps its fraction while sentAt was skipped
    // above for having one.
    auto ok =
        read(Json::parse(R"({"id":"5","receiverType":"group","type":"audio","category":"call","sentAt":7,
        "sender":"a","receiver":"g","readAt":1,"deliveredAt":2.5,"parentId":"9","replyCount":3})"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->receiverType(), RT::group);
    EXPECT_EQ(ok->messageType(), MT::audio);
    EXPECT_EQ(ok->callType(), CallType::audio);
    EXPECT_EQ(ok->sentAt(), 7);
    EXPECT_EQ(ok->deliveredAt(), 2.5);
    EXPECT_EQ(ok->parentMessageId(), 9);
    EXPECT_EQ(ok->replyCount(), 3);
}

// `entity` fills the "on" subject. `extra` is pasted in after it, beside "on" within entities, so
// it must start with a comma.
Json withCallEntity(const char* entity, const char* extra = "") {
    return Json::parse(std::string(R"({"id":"5","receiverType":"user","receiver":"b","data":{"entities":{
        "on":{"entityType":"call","entity":)") +
                       entity + "}" + extra + "}}}");
}

// The details of the call lie in the "on" entity, and its own nested data holds the metadata,
// resource and both parties. The initiator is read as a user without an entityType, while the
// receiver's entityType decides between user and group.
TEST(Call, CallEntity) {
    auto c = read(withCallEntity(R"({"sessionid":"s1","status":"cancelled","initiatedAt":10,"joinedAt":11.5,
        "data":{"metadata":{"k":1},"resource":"dev","entities":{
            "sender":{"entity":{"uid":"a","name":"A"}},
            "receiver":{"entityType":"group","entity":{"guid":"g","name":"G"}}}}})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sessionID(), "s1");
    EXPECT_EQ(c->callStatus(), Status::cancelled);
    EXPECT_EQ(c->initiatedAt(), 10);
    EXPECT_EQ(c->joinedAt(), 11.5);
    EXPECT_EQ(c->metaData(), (Json{{"k", 1}}));
    EXPECT_EQ(c->resource(), "dev");
    EXPECT_TRUE(std::dynamic_pointer_cast<palvero::User>(c->callInitiator()));
    EXPECT_TRUE(std::dynamic_pointer_cast<palvero::Group>(c->callReceiver()));
    ASSERT_TRUE(c->rawData());
    // Parsed before comparing, so that the spacing and key order of the text do not matter.
    EXPECT_EQ(Json::parse(*c->rawData()), c->rawMessage()->at("data"));

    // Only the exact spelling "cancelled" counts; other letter case or the single l leaves the
    // status unset.
    for (const char* status : {"CANCELLED", "canceled"}) {
        auto u = read(withCallEntity((std::string(R"({"status":")") + status + "\"}").c_str()));
        ASSERT_TRUE(u);
        EXPECT_FALSE(u->callStatus()) << status;
    }
    // A rejected entity leaves its field empty, without an error.
    auto bad = read(withCallEntity(R"({"sessionid":5,"data":{"entities":{"sender":{"entity":{"uid":"a"}},
        "receiver":{"entityType":"robot","entity":{"uid":"x","name":"X"}}}}})"));
    ASSERT_TRUE(bad);
    // Three rejections in one document: a session id that is a number, a sender without a name and
    // a receiver of an unknown entity type.
    EXPECT_FALSE(bad->sessionID() || bad->callInitiator() || bad->callReceiver());
}

// `for` becomes the receiver and `by` the sender, the latter without needing an entityType.
TEST(Call, ForAndByEntities) {
    auto user = read(withCallEntity("{}", R"(,"for":{"entityType":"user","entity":{"uid":"b","name":"B"}},
        "by":{"entity":{"uid":"a","name":"A"}})"));
    ASSERT_TRUE(user);
    EXPECT_TRUE(std::dynamic_pointer_cast<palvero::User>(user->receiver()));
    ASSERT_TRUE(user->sender());
    EXPECT_EQ(user->sender()->uid(), "a");
    // A `for` entity of an unknown type is read as a group, unlike the call's own receiver above,
    // which stays empty. A group without a name is accepted here.
    for (const char* kind : {"group", "other"}) {
        auto g = read(withCallEntity(
            "{}", (std::string(R"(,"for":{"entityType":")") + kind + R"(","entity":{"guid":"g"}})").c_str()));
        ASSERT_TRUE(g);
        EXPECT_TRUE(std::dynamic_pointer_cast<palvero::Group>(g->receiver())) << kind;
    }
}

// Three sources compete for the times of the logged-in user. Without "data" the receipts are not
// read and the top-level readByMeAt keeps its 3.
TEST(Call, ReceiptsAndMyReceipt) {
    auto noData = read(Json::parse(R"({"id":"5","receiverType":"user","readByMeAt":3,
        "receipts":{"data":[{"recipient":{"uid":"u","name":"n"},"readAt":9}]},"myReceipt":{"deliveredAt":5}})"));
    ASSERT_TRUE(noData);
    EXPECT_TRUE(noData->receipts().empty());
    EXPECT_EQ(noData->readByMeAt(), 3);

    auto my = read(Json::parse(R"({"id":"5","readByMeAt":3,"data":{},"myReceipt":{"deliveredAt":5}})"));
    ASSERT_TRUE(my);
    EXPECT_EQ(my->deliveredToMeAt(), 5);
    // myReceipt replaces the top-level times as a whole: it has no readAt, so the 3 read before
    // becomes 0.
    EXPECT_EQ(my->readByMeAt(), 0);

    auto receipts = read(Json::parse(R"({"id":"5","receiverType":"user","receiver":"b","data":{},
        "receipts":{"data":[{"recipient":{"uid":"u","name":"n"},"readAt":9},{"recipient":{"uid":1}}]},
        "myReceipt":{"deliveredAt":5}})"));
    ASSERT_TRUE(receipts);
    // The second receipt is dropped because its uid is a number. The receipts win over myReceipt:
    // readByMeAt takes the 9 of the first one, and the delivery time 5 is not used.
    ASSERT_EQ(receipts->receipts().size(), 1u);
    EXPECT_EQ(receipts->readByMeAt(), 9);
    EXPECT_EQ(receipts->deliveredToMeAt(), 0);
}

TEST(Call, DebugText) {
    Call c("bob", CallType::audio, RT::user);
    const std::string s = c.stringValue();
    // rfind from position 0 can match only at the start, so this tests a prefix. The uneven
    // spaces, tabs and commas are part of the expected text.
    EXPECT_EQ(
        s.rfind(" Call { \n \t id = 0 ,\n\t sessionID = nil, \n\t senderUid =  ,\n\t receiverUid = bob\n", 0),
        0u)
        << s;
    EXPECT_NE(s.find("\t messageCategory = call\n\t metadata = {}\n"), std::string::npos) << s;
}

}  // namespace
