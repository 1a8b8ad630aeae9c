// The message family: argument checks, the send replies, edit, delete, receipts and the readers.
#include <fstream>

#include "FacadeFixture.hpp"
#include "palvero/model/Conversation.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/MessageReceipt.hpp"
#include "palvero/model/TextMessage.hpp"
#include "support/ChatSamples.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;
using MT = Palvero::MessageType;
using RT = Palvero::ReceiverType;

// Each test begins with the SDK started and "alice" logged in, so "alice" is the sender in the
// samples and "bob" the other party.
class MessageApiTest : public FacadeTest {
  protected:
    // The login is stored before startUp(), because the start is what restores it. If the ASSERT
    // fails here, googletest skips the test body, so no test runs against an SDK that did not
    // start.
    void SetUp() override {
        FacadeTest::SetUp();
        storeLogin("alice");
        ASSERT_EQ(startUp(), "");
    }
    // Answers every request with {"data": data}.
    void answerWith(const Json& data, long status = 200) {
        // Captured by value: the handler stays installed after answerWith() has returned, when its
        // arguments may be gone.
        http->setHandler([data, status](const platform::HttpRequest&) {
            platform::HttpResponse r;
            r.status = status;
            r.headers = {{"Content-Type", "application/json"}};
            r.body = Json{{"data", data}}.dump();
            return r;
        });
    }
    std::vector<platform::HttpRequest> messageRequests() const {
        std::vector<platform::HttpRequest> out;
        // Keeps the counts free of other traffic. The match is on a part of the URL, so thread
        // paths such as /messages/5/thread count too.
        for (auto& r : http->requests())
            if (r.url.find("/messages") != std::string::npos) out.push_back(r);
        return out;
    }
};

// The service sent the message, so its caller hears so; but a reply that comes after a logout (also
// one made inside onSuccess) stores nothing for the user who follows on this device.
TEST_F(MessageApiTest, ASendAnsweredAfterALogoutStillSucceedsButStoresNothing) {
    answerWith(test::textMessageJson(7001, "alice", "bob", "hi"));
    const std::vector<std::pair<const char*, bool>> rows = {{"logout before the reply", false},
                                                            {"logout inside onSuccess", true}};
    for (const auto& [label, insideCallback] : rows) {
        SCOPED_TRACE(label);
        storeLogin("alice");
        http->hold(true);
        std::vector<std::int64_t> sent;
        Palvero::sendTextMessage(
            std::make_shared<TextMessage>("bob", "hi", RT::user),
            [&, inside = insideCallback](const std::shared_ptr<TextMessage>& m) {
                sent.push_back(m->id());
                if (inside) Palvero::logout({});
            },
            [](const std::optional<PalveroException>&) { ADD_FAILURE() << "onError"; });
        if (!insideCallback) Palvero::logout({});
        http->hold(false);
        http->release();
        loop->runPending();
        EXPECT_EQ(sent, std::vector<std::int64_t>{7001});
        EXPECT_EQ(Palvero::getLastDeliveredMessageId(), 0);
        EXPECT_FALSE(defaults().getLatestMessageId());
    }
}

// The answers must arrive inside the calls themselves: the codes are compared before the loop
// runs, and their order ties each code to its call.
TEST_F(MessageApiTest, ArgumentChecksAnswerAtOnceAndSendNothing) {
    auto text = [](std::string receiver, std::string body, MT type = MT::text) {
        auto m = std::make_shared<TextMessage>(std::move(receiver), std::move(body), RT::user);
        m->setMessageType(type);
        return m;
    };
    std::vector<std::string> codes;
    auto onError = [&](const std::optional<PalveroException>& e) {
        codes.push_back(e ? e->errorCode() : "<none>");
    };
    // The success callbacks take different message types; a generic lambda fits them all.
    auto ignore = [](auto&&) {};
    Palvero::sendTextMessage(text("bob", ""), ignore, onError);
    Palvero::sendTextMessage(text("bob", "hi", MT::image), ignore, onError);
    Palvero::sendTextMessage(text("", "hi"), ignore, onError);
    Palvero::sendMediaMessage(std::make_shared<MediaMessage>("bob", "", MT::image, RT::user), ignore,
                              onError);
    // The type decides here, whether or not /tmp/f exists: a media message may be neither text nor
    // custom.
    Palvero::sendMediaMessage(std::make_shared<MediaMessage>("bob", "/tmp/f", MT::text, RT::user), ignore,
                              onError);
    Palvero::sendMediaMessage(std::make_shared<MediaMessage>("bob", "/tmp/f", MT::custom, RT::user), ignore,
                              onError);
    // An empty object counts as no custom data.
    Palvero::sendCustomMessage(std::make_shared<CustomMessage>("bob", RT::user, Json::object()), ignore,
                               onError);
    // Edit and delete report a plain exception where the sends and receipts pass an optional one,
    // hence a second lambda that fills the same list.
    auto errorOf = [&](const PalveroException& e) { codes.push_back(e.errorCode()); };
    // This message is never given an id, so edit refuses it. With -3 and 0 below, both negative
    // and zero ids are covered.
    auto zero = std::make_shared<TextMessage>("bob", "hi", RT::user);
    Palvero::edit(zero, ignore, errorOf);
    Palvero::deleteMessageId(-3, ignore, errorOf);
    Palvero::getMessageReceipts(0, ignore, onError);
    EXPECT_EQ(codes, (std::vector<std::string>{"MESSAGE_TEXT_EMPTY", "ERROR_INVALID_MESSAGE_TYPE",
                                               "ERROR_BLANK_UID", "ERROR_FILE_URL_EMPTY",
                                               "ERROR_INVALID_MESSAGE_TYPE", "ERROR_INVALID_MESSAGE_TYPE",
                                               "CUSTOM_DATA_EMPTY", "ERROR_INVALID_MESSAGEID",
                                               "ERROR_INVALID_MESSAGEID", "ERROR_INVALID_MESSAGEID"}));
    // A request that was queued in spite of a refusal would go out now; without this run the check
    // below could pass too early.
    loop->runPending();
    EXPECT_TRUE(messageRequests().empty());
}

TEST_F(MessageApiTest, ContentThatCannotBeWrittenIsNotSentWithoutIt) {
    // Text that is not UTF-8 cannot go into a JSON body: sent anyway, the service would store an empty
    // message (or an edit would wipe one) while the caller heard of success.
    answerWith(test::textMessageJson(7, "alice", "bob", "stored"));
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, but the string ends right after it, so
    // the JSON writer rejects the text.
    const std::string notUtf8 = "caf\xe9";
    std::vector<std::string> codes;
    auto onError = [&](const std::optional<PalveroException>& e) {
        codes.push_back(e ? e->errorCode() : "<none>");
    };
    auto errorOf = [&](const PalveroException& e) { codes.push_back(e.errorCode()); };
    // A success lands in the same list as the errors, so a message sent by mistake breaks the
    // comparison. The valid reply set above is what would make such a success possible.
    auto sent = [&](auto&&) { codes.push_back("sent"); };

    Palvero::sendTextMessage(std::make_shared<TextMessage>("bob", notUtf8, RT::user), sent, onError);
    Palvero::sendCustomMessage(std::make_shared<CustomMessage>("bob", RT::user, Json{{"k", notUtf8}}), sent,
                               onError);
    // Here the bad bytes are in the receiver and the text is fine: the check covers more than the
    // content.
    Palvero::sendTextMessage(std::make_shared<TextMessage>(notUtf8, "hi", RT::user), sent, onError);
    std::filesystem::create_directories(folder);
    // The file really exists, so the caption is the only thing left that can fail.
    const auto file = folder / "photo.jpg";
    { std::ofstream(file) << "jpeg"; }
    auto media = std::make_shared<MediaMessage>("bob", file.string(), MT::image, RT::user);
    media->setCaption(notUtf8);
    Palvero::sendMediaMessage(media, sent, onError);
    auto edited = std::make_shared<TextMessage>("bob", notUtf8, RT::user);
    // A valid id gets the edit past the id check, so the error has to come from the text.
    edited->setId(7);
    Palvero::edit(edited, sent, errorOf);
    loop->runPending();
    // One code for each of the five calls: text, custom data, receiver, caption and edit.
    EXPECT_EQ(codes, std::vector<std::string>(5, "ERROR_JSON_EXCEPTION"));
    EXPECT_TRUE(messageRequests().empty());
}

TEST_F(MessageApiTest, ASentTextComesBackAsStoredAndMovesTheLatestMessageId) {
    answerWith(test::textMessageJson(120, "alice", "bob", " hi"));
    auto message = std::make_shared<TextMessage>(" bob\n", " hi", RT::user);
    message->setMuid("  m-120 ");
    std::shared_ptr<TextMessage> sent;
    Palvero::sendTextMessage(
        message, [&](const std::shared_ptr<TextMessage>& m) { sent = m; },
        [](const std::optional<PalveroException>& e) { ADD_FAILURE() << (e ? e->errorCode() : "<none>"); });
    EXPECT_EQ(message->receiverUid(), "bob");  // trimmed on the caller's object, before the request
    EXPECT_EQ(message->muid(), "m-120");
    EXPECT_EQ(Palvero::getLastDeliveredMessageId(), 0);
    loop->runPending();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->id(), 120);
    EXPECT_EQ(sent->text(), " hi");
    ASSERT_TRUE(sent->rawMessage());  // the reply's message, kept as its text until asked for
    EXPECT_EQ(*sent->rawMessage(), test::textMessageJson(120, "alice", "bob", " hi"));
    EXPECT_EQ(Palvero::getLastDeliveredMessageId(), 120);
    // The polls start after the last message received, not after a sent one.
    EXPECT_EQ(detail::realtimeState().snapshot().latestMessageId, 0);
    auto requests = messageRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_TRUE(requests[0].url.ends_with("/messages"));
    EXPECT_EQ(Json::parse(*requests[0].body)["receiver"], "bob");
}

TEST_F(MessageApiTest, AReplyInAThreadGoesToTheThreadAndAWrongKindIsAnError) {
    // The service answers a text message with a custom one, which the typed success callback
    // cannot take.
    answerWith(test::customMessageJson(9, "alice", "bob"));
    auto message = std::make_shared<TextMessage>("bob", "hi", RT::user);
    // The parent id alone changes the path, from /messages to /messages/5/thread.
    message->setParentMessageId(5);
    std::optional<PalveroException> error;
    bool succeeded = false;
    Palvero::sendTextMessage(
        message, [&](const std::shared_ptr<TextMessage>&) { succeeded = true; },
        [&](const std::optional<PalveroException>& e) { error = e; });
    loop->runPending();
    EXPECT_FALSE(succeeded);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCode(), "ERROR_JSON_EXCEPTION");
    // The reply's id 9 is not taken over, since the reply was rejected.
    EXPECT_EQ(Palvero::getLastDeliveredMessageId(), 0);
    auto requests = messageRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].url.ends_with("/messages/5/thread"));
}

// The service's own code must come through both callback forms, the plain exception and the
// optional one.
TEST_F(MessageApiTest, ServiceErrorsReachOnErrorUnchanged) {
    http->setHandler([](const platform::HttpRequest&) {
        platform::HttpResponse r;
        r.status = 404;
        // No Content-Type is set here, so the error has to be read from the body alone.
        r.body = R"({"error":{"code":"ERR_MESSAGE_NOT_FOUND","message":"nope"}})";
        return r;
    });
    std::vector<std::string> codes;
    Palvero::deleteMessageId(
        7, [](const std::shared_ptr<BaseMessage>&) {},
        [&](const PalveroException& e) { codes.push_back(e.errorCode()); });
    Palvero::getMessageReceipts(
        7, [](const auto&) {},
        [&](const std::optional<PalveroException>& e) { codes.push_back(e ? e->errorCode() : ""); });
    loop->runPending();
    EXPECT_EQ(codes, (std::vector<std::string>{"ERR_MESSAGE_NOT_FOUND", "ERR_MESSAGE_NOT_FOUND"}));
}

TEST_F(MessageApiTest, EditDeleteAndReceiptsReadTheReplyMessage) {
    // One reply serves all three calls. It is a message without receipts, so the receipts call
    // ends in an empty list and not in an error.
    answerWith(test::textMessageJson(7, "alice", "bob", "edited"));
    std::vector<std::int64_t> ids;
    // Optional, so that a callback that never ran (no value) differs from one that got an empty
    // list (0).
    std::optional<std::size_t> receiptCount;
    auto edited = std::make_shared<TextMessage>("bob", "edited", RT::user);
    edited->setId(7);
    auto collect = [&](const std::shared_ptr<BaseMessage>& m) { ids.push_back(m->id()); };
    auto fail = [](const PalveroException& e) { ADD_FAILURE() << e.errorCode(); };
    Palvero::edit(edited, collect, fail);
    Palvero::deleteMessageId(7, collect, fail);
    Palvero::getMessageReceipts(
        7, [&](const std::vector<std::shared_ptr<MessageReceipt>>& r) { receiptCount = r.size(); },
        [](const std::optional<PalveroException>&) { ADD_FAILURE(); });
    loop->runPending();
    EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 7}));
    EXPECT_EQ(receiptCount, 0u);
    // Neither edit nor delete moves the latest message id.
    EXPECT_EQ(Palvero::getLastDeliveredMessageId(), 0);
    auto requests = messageRequests();
    ASSERT_EQ(requests.size(), 3u);
    // The requests go out in the order of the calls: edit, delete, receipts.
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[2].method, "GET");
}

TEST_F(MessageApiTest, ProcessMessageAndTheConversationOfAMessage) {
    // With "alice" logged in, the first message is outgoing and the second incoming. Both must
    // lead to a conversation with "bob": the other party counts, not the receiver.
    auto mine = Palvero::processMessage(test::textMessageJson(1, "alice", "bob", "hi"));
    auto theirs = Palvero::processMessage(test::textMessageJson(2, "bob", "alice", "hey"));
    auto group = Palvero::processMessage(test::joinedActionJson(3, "carol", "team"));
    ASSERT_TRUE(mine.value && theirs.value && group.value);

    // The "group:" prefix keeps a group id from passing for a user id in the comparisons.
    auto withWhom = [](const std::shared_ptr<Conversation>& c) -> std::string {
        if (auto u = std::dynamic_pointer_cast<User>(c->conversationWith())) return u->uid().value_or("");
        if (auto g = std::dynamic_pointer_cast<Group>(c->conversationWith())) return "group:" + g->guid();
        return "<none>";
    };
    EXPECT_EQ(withWhom(Palvero::getConversationFromMessage(mine.value)), "bob");
    EXPECT_EQ(withWhom(Palvero::getConversationFromMessage(theirs.value)), "bob");
    auto c = Palvero::getConversationFromMessage(group.value);
    EXPECT_EQ(withWhom(c), "group:team");
    EXPECT_EQ(c->conversationType(), Palvero::ConversationType::group);
    // This compares pointers: the conversation holds the very message it was made from.
    EXPECT_EQ(c->lastMessage(), group.value);
    EXPECT_EQ(c->unreadMessageCount(), 0);

    // Read without running the loop, so the callback form has to answer inside the call. A
    // category it does not know is an error, not a skipped message.
    std::string outcome;
    Palvero::processMessage(
        Json{{"category", "unknown"}, {"id", "1"}}, [&](const auto&) { outcome = "message"; },
        [&](const PalveroException& e) { outcome = e.errorCode(); });
    EXPECT_EQ(outcome, "ERROR_JSON_EXCEPTION");
}

}  // namespace
}  // namespace palvero::testing
