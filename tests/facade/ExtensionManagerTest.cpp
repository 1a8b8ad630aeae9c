// The plug-in registry: onInit on registration, hooks that chain the plug-ins in registration order,
// plug-ins that register others from inside a hook, and registration and walks from several threads
// (run under the tsan preset).
#include <atomic>
#include <thread>

#include "FacadeFixture.hpp"
#include "facade/ExtensionRegistry.hpp"
#include "palvero/ExtensionManager.hpp"
#include "palvero/config/PalveroExtension.hpp"
#include "palvero/model/TextMessage.hpp"

namespace palvero::testing {
namespace {

using Messages = std::vector<std::shared_ptr<BaseMessage>>;

// Null and non-text messages both give "<not text>", because the cast yields a null pointer for
// either. A failed comparison then shows a readable value instead of crashing the test.
std::string textOf(const std::shared_ptr<BaseMessage>& m) {
    auto text = std::dynamic_pointer_cast<TextMessage>(m);
    return text ? text->text() : std::string("<not text>");
}

// Appends its word to the text of every message it sees, and notes the other hooks in `journal`.
class WordPlugin : public PalveroExtension {
  public:
    WordPlugin(std::string word, std::shared_ptr<std::vector<std::string>> journal)
        : word_(std::move(word)), journal_(std::move(journal)) {}

    std::string getExtensionID() override { return word_; }
    void onInit(const std::string& appID, const std::shared_ptr<User>& user) override {
        note("init:" + appID + ":" + (user && user->uid() ? *user->uid() : std::string("<none>")));
    }
    // The uid is dereferenced unchecked, so a test must pass a user with its uid set.
    void onLogin(const std::shared_ptr<User>& user) override { note("login:" + *user->uid()); }
    void onLogout() override { note("logout"); }
    std::shared_ptr<BaseMessage> beforeMessageSent(const std::shared_ptr<BaseMessage>& m) override {
        return appended(m);
    }
    std::shared_ptr<BaseMessage> afterMessageSent(const std::shared_ptr<BaseMessage>& m) override {
        return appended(m);
    }
    std::shared_ptr<BaseMessage> onMessageReceived(const std::shared_ptr<BaseMessage>& m) override {
        return appended(m);
    }
    // Works on a copy, since the input is const, and adds a message whose text is the word. In a
    // chain, the order of the added entries shows the order in which the plug-ins ran.
    Messages onMessageListFetched(const Messages& messages) override {
        Messages out = messages;
        out.push_back(std::make_shared<TextMessage>("bob", word_, Palvero::ReceiverType::user));
        return out;
    }

  private:
    // Builds a new message and leaves `m` as it was, so a test can send the same `hello` through
    // several hooks. The cast is not checked: this plug-in is for text messages alone.
    std::shared_ptr<BaseMessage> appended(const std::shared_ptr<BaseMessage>& m) {
        auto text = std::dynamic_pointer_cast<TextMessage>(m);
        auto next =
            std::make_shared<TextMessage>("bob", text->text() + " " + word_, Palvero::ReceiverType::user);
        return next;
    }
    void note(const std::string& what) { journal_->push_back(word_ + ":" + what); }

    std::string word_;
    // Shared by the test and its plug-ins, so entries of different plug-ins fall into one order.
    // The vector has no lock, so a plug-in that writes to it belongs in a test that runs its hooks
    // on one thread.
    std::shared_ptr<std::vector<std::string>> journal_;
};

// Answers only its id: every hook passes it over.
class SilentPlugin : public PalveroExtension {
  public:
    std::string getExtensionID() override { return "silent"; }
};

class ExtensionManagerTest : public FacadeTest {
  protected:
    void SetUp() override {
        FacadeTest::SetUp();
        // The registry outlives a single test, so plug-ins left by an earlier one would join the
        // chains and change the expected texts.
        detail::resetExtensionRegistry();
    }
    void TearDown() override {
        detail::resetExtensionRegistry();
        FacadeTest::TearDown();
    }
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<TextMessage> hello =
        std::make_shared<TextMessage>("bob", "hello", Palvero::ReceiverType::user);
};

TEST_F(ExtensionManagerTest, HooksChainThePluginsInRegistrationOrder) {
    ExtensionManager::add(std::make_shared<WordPlugin>("one", journal));
    ExtensionManager::add(std::make_shared<SilentPlugin>());
    // A null plug-in must not count as registered: the log check below finds three lines per walk,
    // for "one", "silent" and "two".
    ExtensionManager::add(nullptr);
    ExtensionManager::add(std::make_shared<WordPlugin>("two", journal));

    // "one" turns "hello" into "hello one", "silent" leaves that alone, and "two" receives it and
    // gives "hello one two". The reverse order would give "hello two one".
    EXPECT_EQ(textOf(ExtensionManager::beforeMessageSent(hello)), "hello one two");
    EXPECT_EQ(textOf(ExtensionManager::afterMessageSent(hello)), "hello one two");
    EXPECT_EQ(textOf(ExtensionManager::onMessageReceived(hello)), "hello one two");
    std::vector<std::string> listed;
    for (const auto& m : ExtensionManager::onMessagesFetchedList({hello})) listed.push_back(textOf(m));
    EXPECT_EQ(listed, (std::vector<std::string>{"hello", "one", "two"}));
    // The three chains above all began with this object, so its text shows that none of them wrote
    // to it.
    EXPECT_EQ(hello->text(), "hello");

    auto ann = std::make_shared<User>();
    ann->setUid("ann");
    ExtensionManager::onLogin(ann);
    ExtensionManager::onLogout();
    // No app id stored: nobody was initialised.
    EXPECT_EQ(*journal,
              (std::vector<std::string>{"one:login:ann", "two:login:ann", "one:logout", "two:logout"}));

    // One line per plug-in (answering or not), then the time the walk took.
    std::vector<std::string> lines;
    {
        // The debug sink appends under the same mutex. Clearing here drops the lines of the
        // registrations and hooks above, so that the count below covers two walks.
        std::lock_guard lock(logMutex);
        debugLines.clear();
    }
    ExtensionManager::beforeMessageSent(hello);
    // An empty list still goes through each plug-in and logs its lines.
    ExtensionManager::onMessagesFetchedList({});
    {
        std::lock_guard lock(logMutex);
        lines = debugLines;
    }
    // Two walks of three plug-in lines and one time line make 2 * (3 + 1) = 8. The check is fatal
    // because the loops below index up to 7.
    ASSERT_EQ(lines.size(), 8u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i], "going for next loop\n");
    EXPECT_TRUE(lines[3].starts_with("extension execution time : ")) << lines[3];
    for (int i = 4; i < 7; ++i) EXPECT_EQ(lines[i], "going for a  next loop in message fetched List\n");
    EXPECT_TRUE(lines[7].starts_with("extension execution time : ")) << lines[7];
}

TEST_F(ExtensionManagerTest, WithoutPluginsTheHooksHandTheValueBack) {
    // Compares pointers, so the very same message must come back, not an equal copy. The list
    // check below compares its elements the same way.
    EXPECT_EQ(ExtensionManager::beforeMessageSent(hello), hello);
    EXPECT_EQ(ExtensionManager::onMessageReceived(nullptr), nullptr);
    EXPECT_EQ(ExtensionManager::onMessagesFetchedList({hello}), Messages{hello});
    ExtensionManager::onLogout();
}

TEST_F(ExtensionManagerTest, RegistrationInitialisesOnlyTheNewPlugin) {
    // The login has to be stored before the start-up and the registrations, as onInit is expected
    // to get "alice" along with the app id.
    storeLogin("alice");
    ASSERT_EQ(startUp("app1"), "");
    ExtensionManager::add(std::make_shared<WordPlugin>("one", journal));
    ExtensionManager::add(std::make_shared<WordPlugin>("two", journal));
    // "one" appears once: adding "two" must not initialise the plug-ins that are already there.
    EXPECT_EQ(*journal, (std::vector<std::string>{"one:init:app1:alice", "two:init:app1:alice"}));

    // The app id stays after a logout; there is no user any more.
    journal->clear();
    Palvero::logout(nullptr);
    // Runs what is queued on the manual loop, so nothing of the logout is still waiting when
    // "three" registers.
    loop->runPending();
    ExtensionManager::add(std::make_shared<WordPlugin>("three", journal));
    EXPECT_EQ(*journal, (std::vector<std::string>{"three:init:app1:<none>"}));
}

// Registers a second plug-in from inside its own hooks: no lock of the registry is held while it runs.
class RegisteringPlugin : public PalveroExtension {
  public:
    explicit RegisteringPlugin(std::shared_ptr<std::vector<std::string>> journal)
        : journal_(std::move(journal)) {}
    std::string getExtensionID() override { return "registering"; }
    void onInit(const std::string&, const std::shared_ptr<User>&) override {
        ExtensionManager::add(std::make_shared<WordPlugin>("from-init", journal_));
    }
    // Each call registers one more "from-hook" plug-in, so the number of walks in a test decides
    // how long later chains get. The message itself passes unchanged.
    std::shared_ptr<BaseMessage> beforeMessageSent(const std::shared_ptr<BaseMessage>& m) override {
        ExtensionManager::add(std::make_shared<WordPlugin>("from-hook", journal_));
        return m;
    }

  private:
    std::shared_ptr<std::vector<std::string>> journal_;
};

TEST_F(ExtensionManagerTest, APluginMayRegisterAnotherFromInsideAHook) {
    ASSERT_EQ(startUp("app1"), "");
    ExtensionManager::add(std::make_shared<RegisteringPlugin>(journal));
    EXPECT_EQ(*journal, (std::vector<std::string>{"from-init:init:app1:<none>"}));
    // The walk sees the plug-ins registered when it began; the one added during it comes next time.
    EXPECT_EQ(textOf(ExtensionManager::beforeMessageSent(hello)), "hello from-init");
    // The plug-in added during the previous walk now takes part. This hook is not overridden by
    // the registering plug-in, so nothing more is added.
    EXPECT_EQ(textOf(ExtensionManager::afterMessageSent(hello)), "hello from-init from-hook");
}

TEST_F(ExtensionManagerTest, ThreadsRegisterAndWalkAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Each thread spins until all four have counted themselves in, so that registrations
            // and walks overlap instead of one thread finishing before the next starts.
            while (ready < kThreads) {
            }
            for (int i = 0; i < kRounds; ++i) {
                // Threads 0 and 2 register, threads 1 and 3 walk. The silent plug-in is used
                // because it touches no shared journal, which would be a data race of the test's
                // own.
                if (t % 2 == 0) {
                    ExtensionManager::add(std::make_shared<SilentPlugin>());
                } else {
                    (void)ExtensionManager::beforeMessageSent(hello);
                    (void)ExtensionManager::onMessagesFetchedList({hello});
                    ExtensionManager::onLogout();
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    // Two registering threads with 50 rounds each give 4 / 2 * 50 = 100. A lost registration would
    // lower the count, and so would dropping plug-ins that share an id, since all of these answer
    // "silent".
    EXPECT_EQ(detail::registeredExtensions().size(), static_cast<std::size_t>(kThreads / 2 * kRounds));
}

}  // namespace
}  // namespace palvero::testing
