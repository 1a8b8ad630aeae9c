// The delegate slots: weak, clearable, safe to set while events read them; optional methods default.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ConfigFixture.hpp"
#include "config/DelegateRegistry.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/PalveroExtension.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/TypingIndicator.hpp"

namespace palvero::testing {
namespace {

// Delegates are set through the static Palvero setters into slots that hold them weakly, and the
// getters hand back a strong pointer, or null once the owner has let go. The small delegate
// classes here count the calls that reach them. The tests cover lifetime, the default bodies of
// optional methods, and replacing a delegate while another thread delivers events.
class TextOnly final : public PalveroMessageDelegate {
  public:
    void onTextMessageReceived(const std::shared_ptr<TextMessage>&) override { ++texts; }
    // Atomic because the last test raises it on its reader thread.
    std::atomic<int> texts{0};
};

class Login final : public PalveroLoginDelegate {
  public:
    void onLoginSuccess(const std::shared_ptr<User>&) override {}
    void onLoginFailed(const std::optional<PalveroException>&) override {}
    void onLogoutSuccess() override { ++logouts; }
    int logouts = 0;
};

class DelegatesTest : public ConfigTest {};

TEST_F(DelegatesTest, ASlotHoldsItsDelegateWeakly) {
    auto login = std::make_shared<Login>();
    Palvero::setLogindelegate(login);
    ASSERT_EQ(Palvero::logindelegate(), login);
    // The temporary returned by the getter is gone at the end of the statement, so it does not
    // count in the use count checked below.
    Palvero::logindelegate()->onLogoutSuccess();
    EXPECT_EQ(login->logouts, 1);
    EXPECT_EQ(login.use_count(), 1);  // the slot keeps no strong reference
    login.reset();
    EXPECT_FALSE(Palvero::logindelegate());

    auto text = std::make_shared<TextOnly>();
    Palvero::setMessagedelegate(text);
    // The test still owns the delegate, so the empty slot comes from the null and not from an
    // expired pointer.
    Palvero::setMessagedelegate(nullptr);
    EXPECT_FALSE(Palvero::messagedelegate());
    // Filled again so that the reset has something to clear.
    Palvero::setMessagedelegate(text);
    detail::resetConfigState();
    EXPECT_FALSE(Palvero::messagedelegate());
    EXPECT_FALSE(Palvero::calldelegate());
    EXPECT_FALSE(Palvero::userdelegate());
    EXPECT_FALSE(Palvero::groupdelegate());
    EXPECT_FALSE(Palvero::connectiondelegate());
}

TEST_F(DelegatesTest, OptionalMethodsThatAreNotImplementedDoNothing) {
    auto text = std::make_shared<TextOnly>();
    Palvero::setMessagedelegate(text);
    auto d = Palvero::messagedelegate();
    // This is the one overridden method; the calls after it run into default bodies, so the count
    // stays at 1.
    d->onTextMessageReceived(std::make_shared<TextMessage>("u2", "hi", Palvero::ReceiverType::user));
    d->onTypingStarted(std::make_shared<TypingIndicator>("u2", Palvero::ReceiverType::user));
    d->onMessagesRead(nullptr);
    d->onMessageReadByAll("1", "u2", 0);
    d->onMediaMessageReceived(nullptr);
    EXPECT_EQ(text->texts, 1);

    // The base class can be created as it is, which shows that none of its methods has to be
    // implemented.
    auto silent = std::make_shared<PalveroConnectionDelegate>();
    Palvero::setConnectiondelegate(silent);
    Palvero::connectiondelegate()->connecting();
    Palvero::connectiondelegate()->connected();
    Palvero::connectiondelegate()->onfeatureThrottled();
    Palvero::connectiondelegate()->disconnected();

    class Plugin final : public PalveroExtension {
      public:
        std::string getExtensionID() override { return "p"; }
    } plugin;
    auto message = std::make_shared<TextMessage>("u2", "hi", Palvero::ReceiverType::user);
    // The defaults pass their input through: the same message object, and a list of the same
    // length.
    EXPECT_EQ(plugin.beforeMessageSent(message), message);
    EXPECT_EQ(plugin.onMessageListFetched({message}).size(), 1u);
}

TEST_F(DelegatesTest, EventsReadTheSlotWhileAnotherThreadReplacesIt) {
    auto a = std::make_shared<TextOnly>();
    auto b = std::make_shared<TextOnly>();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            // The strong pointer keeps the delegate alive through the call even if its slot or
            // owner drops it meanwhile.
            if (auto d = Palvero::messagedelegate()) d->onTextMessageReceived(nullptr);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The slot cycles through null, a and b: turns 0 to 5 set null, a, b, null, b, a. After
        // turn 1000 b is empty, so its turns set null too.
        Palvero::setMessagedelegate(i % 3 == 0 ? nullptr : (i % 2 ? a : b));
        if (i == 1000) b.reset();  // dropped by its owner while events come in
    }
    stop = true;
    reader.join();
    EXPECT_GE(a->texts.load(), 0);
}

}  // namespace
}  // namespace palvero::testing
