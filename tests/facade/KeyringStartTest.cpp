// Starts with a keyring that cannot answer: the stored login stays, the start waits for the keyring
// once at most, and the secrets of a login that never stored its user id are removed only when the
// keyring says they are there.
#include "FacadeFixture.hpp"

#include <chrono>

#include "platform/SecureStoreFallback.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "platform/SecureStoreWorker.hpp"

namespace palvero::testing {
namespace {

using detail::SDKUserDefaults;
using Choice = platform::FallbackSecureStore::Choice;

constexpr std::string_view kSessionSecrets[] = {SDKUserDefaults::KEY_TOKEN, SDKUserDefaults::KEY_JWT,
                                                SDKUserDefaults::user_object, SDKUserDefaults::settings_object};

class KeyringStartTest : public FacadeTest {
  protected:
    // As a new process finds the library: nothing in memory, the stored state as it was.
    void restart(std::shared_ptr<platform::SecureStore> store) {
        detail::PalveroSocketController::resetShared();
        detail::realtimeState().reset();
        detail::resetFacadeState();
        platform::setSecureStore(std::move(store));
    }
    // The store of a start: the keyring serves, or it cannot answer and the files serve.
    std::shared_ptr<platform::SecureStore> startStore(bool keyringAnswers) {
        keyring->setFailing(!keyringAnswers);
        return std::make_shared<platform::FallbackSecureStore>(
            keyring, files, Choice{.keyringServes = keyringAnswers, .keyringMayHold = true});
    }

    std::shared_ptr<platform::InMemorySecureStore> keyring = std::make_shared<platform::InMemorySecureStore>();
    std::shared_ptr<platform::FileSecureStore> files =
        std::make_shared<platform::FileSecureStore>(folder / "data" / "secure");
};

// The login was kept by the keyring; the next start finds it locked (or no session bus). That start
// keeps the stored login as it restores it, and the one after, with the keyring back, resumes it.
TEST_F(KeyringStartTest, AStartThatCannotReadTheKeyringKeepsTheLoginForTheNextStart) {
    restart(startStore(true));
    storeLogin("u1");

    restart(startStore(false));
    ASSERT_EQ(startUp(), "");
    EXPECT_EQ(defaults().getUID(), "u1");
    auto user = Palvero::getLoggedInUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), "u1");
    EXPECT_FALSE(defaults().getAuthToken());
    EXPECT_FALSE(logged("has no auth token"));

    restart(startStore(true));
    ASSERT_EQ(startUp(), "");
    EXPECT_EQ(defaults().getUID(), "u1");
    EXPECT_EQ(defaults().getAuthToken(), "token-u1");
    ASSERT_TRUE(sockets->last());
    EXPECT_EQ(sockets->last()->connectCalls(), 1);
    EXPECT_FALSE(detail::loginGuard().isSet()) << "logged in again instead of resuming";
}

// A process stopped in a login after its secrets and before its user id: the next start removes
// them, as a logout would, when the keyring says they are there; never when it cannot tell, nor
// while a move of legacy keys (whose user id comes last) is still to be made.
TEST_F(KeyringStartTest, AStartRemovesTheSecretsOfALoginThatNeverStoredItsUserId) {
    struct Case {
        const char* name;
        bool keyringAnswers;
        bool legacyMovePending;
        bool removed;
    };
    for (const Case c : {Case{"keyring answers", true, false, true}, Case{"keyring locked", false, false, false},
                         Case{"legacy move pending", true, true, false}}) {
        SCOPED_TRACE(c.name);
        restart(startStore(true));
        storeLogin("u1");
        ASSERT_TRUE(defaults().defaults()->remove(SDKUserDefaults::KEY_UID));
        if (c.legacyMovePending) platform::standardKeyValueSuite()->setValue("Palvero_UID", "u1");

        restart(startStore(c.keyringAnswers));
        ASSERT_EQ(startUp(), "");
        loop->runPending();
        keyring->setFailing(false);
        for (auto key : kSessionSecrets) EXPECT_EQ(keyring->get(key).absent(), c.removed) << key;
        EXPECT_EQ(logged("the secrets it stored are removed"), c.removed);
        EXPECT_FALSE(defaults().defaults()->contains(SDKUserDefaults::secrets_to_remove));
        EXPECT_FALSE(detail::loginGuard().isSet()) << "a leftover token logged in";
        platform::standardKeyValueSuite()->remove("Palvero_UID");
        debugLines.clear();
    }
}

// A keyring that hangs: the start of a stored login waits on it for one deadline in all, not one per
// secret it reads, and keeps the login.
TEST_F(KeyringStartTest, AStartWaitsOnAHungKeyringOneDeadlineInAll) {
    constexpr std::chrono::milliseconds kDeadline{300};
    auto hanging = std::make_shared<HangingSecureStore>();
    restart(hanging);
    storeLogin("u1");
    // A new process: a worker that has read nothing yet.
    auto worker = std::make_shared<platform::SecureStoreWorker>([hanging] { return hanging; },
                                                                platform::SecureStoreWorker::kSlowFailure, kDeadline);
    restart(worker);
    hanging->setOpen(false);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(startUp(), "");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, kDeadline);
    EXPECT_LT(waited, 2 * kDeadline);
    EXPECT_TRUE(worker->isUnanswered());
    EXPECT_EQ(defaults().getUID(), "u1");

    // Once the keyring answers again, so does the store.
    hanging->setOpen(true);
    worker->drain();
    EXPECT_FALSE(worker->isUnanswered());
    EXPECT_EQ(defaults().getAuthToken(), "token-u1");
}

}  // namespace
}  // namespace palvero::testing
