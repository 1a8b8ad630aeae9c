// Typing indicators and transient messages.
#include <gtest/gtest.h>

#include "palvero/Palvero.hpp"
#include "palvero/model/TransientMessage.hpp"
#include "palvero/model/TypingIndicator.hpp"
#include "palvero/model/User.hpp"

namespace palvero {
namespace {

// Builds the two live records by hand and compares their getters and debug text, first with only
// the constructor's values and then after the setters. Both print a missing sender as nil.
TEST(TypingIndicator, StartsWithItsReceiverOnlyAndPrintsItsLines) {
    TypingIndicator t("g1", Palvero::ReceiverType::group);
    EXPECT_EQ(t.receiverID(), "g1");
    EXPECT_EQ(t.receiverType(), Palvero::ReceiverType::group);
    EXPECT_FALSE(t.metadata());
    EXPECT_FALSE(t.sender());
    EXPECT_EQ(t.stringValue(),
              "TypingIndicator {\n "
              "\t receiverID : g1, \n"
              "\t receiverType : group, \n"
              "\t metaData : nil, \n"
              "\t sender : nil \n}");
    t.setReceiverType(Palvero::ReceiverType::user);
    t.setMetadata(Json{{"k", 1}});
    auto sender = std::make_shared<User>("u1", "Ann");
    t.setSender(sender);
    const auto text = t.stringValue();
    EXPECT_NE(text.find("\t receiverType : user, \n"), std::string::npos);
    EXPECT_NE(text.find("\t metaData : {\"k\":1}, \n"), std::string::npos);
    // The sender is printed through its own stringValue, so the expectation is built from that and
    // does not depend on how a User prints.
    EXPECT_NE(text.find("\t sender : " + sender->stringValue() + " \n}"), std::string::npos);
}

TEST(TransientMessage, KeepsItsDataAsGiven) {
    TransientMessage m("u2", Palvero::ReceiverType::user, Json::object());
    // The empty object stays a value and prints as {}, unlike the indicator's unset metadata,
    // which prints as nil.
    EXPECT_EQ(m.data(), Json::object());
    EXPECT_FALSE(m.sender());
    EXPECT_EQ(m.stringValue(),
              "TransientMessage {\n "
              "\t receiverID : u2, \n"
              "\t receiverType : user, \n"
              "\t data : {}, \n"
              "\t sender : nil \n}");
    m.setData(Json{{"live", "reaction"}});
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(m.data(), (Json{{"live", "reaction"}}));
}

}  // namespace
}  // namespace palvero
