// The Secret Service backend against a real GNOME Keyring: the unlocked one of scripts/with-keyring,
// and private sessions in which the keyring is missing or locked.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

#include "palvero/Json.hpp"
#include <csignal>
#include <future>

#include "config/SDKUserDefaults.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/EventLoop.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/RuntimeShutdown.hpp"
#include "platform/SecureStore.hpp"
#include "platform/SecureStoreFallback.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "platform/SecureStoreLibsecret.hpp"
#include "platform/SecureStoreWorker.hpp"

extern char** environ;

namespace palvero::platform {
namespace {

namespace fs = std::filesystem;

// Each test keeps its items apart from every other run by an application name of its own.
std::string uniqueApplication() {
    std::random_device rd;
    return "palvero-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
}

bool sessionBusPresent() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

bool onPath(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

#define REQUIRE_UNLOCKED_KEYRING()                                                                   \
    do {                                                                                             \
        if (!sessionBusPresent()) GTEST_SKIP() << "no session bus (run under scripts/with-keyring)"; \
        ASSERT_TRUE(LibsecretSecureStore::isUsable())                                                \
            << "the session bus offers no unlocked Secret Service; run under scripts/with-keyring";  \
    } while (0)

TEST(LibsecretSecureStore, StoresReplacesAndRemovesItems) {
    REQUIRE_UNLOCKED_KEYRING();
    const std::string application = uniqueApplication();
    LibsecretSecureStore store(application);
    // A second store of the same application remembers nothing yet: it shows what the keyring holds.
    auto keyring = [&] { return LibsecretSecureStore(application); };
    EXPECT_TRUE(store.get("Palvero_AUTH_TOKEN").absent());
    EXPECT_TRUE(store.remove("Palvero_AUTH_TOKEN"));

    ASSERT_TRUE(store.set("Palvero_AUTH_TOKEN", "first"));
    ASSERT_TRUE(store.set("Palvero_AUTH_TOKEN", "second"));
    auto read = store.get("Palvero_AUTH_TOKEN");
    EXPECT_TRUE(read.present());
    EXPECT_EQ(read.value, "second");
    EXPECT_EQ(keyring().get("Palvero_AUTH_TOKEN").value, "second");

    // A document of some size with text outside ASCII comes back byte for byte.
    Json doc = {{"uid", "u1"}, {"name", "Zo\xc3\xab \xe2\x9c\x93"}, {"pad", std::string(64 * 1024, 'x')}};
    ASSERT_TRUE(store.set("user_Object", doc.dump()));
    EXPECT_EQ(store.get("user_Object").value, doc.dump());
    EXPECT_EQ(keyring().get("user_Object").value, doc.dump());
    ASSERT_TRUE(store.set("empty", ""));
    EXPECT_TRUE(keyring().get("empty").present());

    ASSERT_TRUE(store.remove("Palvero_AUTH_TOKEN"));
    EXPECT_TRUE(store.get("Palvero_AUTH_TOKEN").absent());
    EXPECT_TRUE(keyring().get("Palvero_AUTH_TOKEN").absent());
    EXPECT_EQ(keyring().get("user_Object").value, doc.dump());
    EXPECT_TRUE(store.remove("user_Object"));
    EXPECT_TRUE(store.remove("empty"));
}

TEST(LibsecretSecureStore, ApplicationsDoNotSeeEachOthersItems) {
    REQUIRE_UNLOCKED_KEYRING();
    const std::string appA = uniqueApplication(), appB = uniqueApplication();
    LibsecretSecureStore a(appA), b(appB);
    ASSERT_TRUE(a.set("Palvero_JWT", "a-token"));
    EXPECT_TRUE(b.get("Palvero_JWT").absent());
    ASSERT_TRUE(b.set("Palvero_JWT", "b-token"));
    ASSERT_TRUE(b.remove("Palvero_JWT"));
    EXPECT_EQ(LibsecretSecureStore(appA).get("Palvero_JWT").value, "a-token");
    EXPECT_TRUE(a.remove("Palvero_JWT"));
}

// Runs `script` with /bin/sh in a fresh environment of its own (private keyring folders, no display),
// passing this test program as $0. Answers the exit status.
int runScript(const std::string& script, const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view var(*e);
        for (const char* drop :
             {"DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=",
              "XDG_RUNTIME_DIR=", "GNOME_KEYRING_CONTROL=", "PALVERO_KEYRING_CHILD=",
              "PALVERO_LOGIN_CHILD="})
            if (var.starts_with(drop)) goto skip;
        env.emplace_back(var);
    skip:;
    }
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    // Only the keyring daemon gets the runtime folder: a bus daemon given one leaves files there as it exits.
    env.push_back("PALVERO_TEST_KEYRING_RUN=" + (home / "run").string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {"/bin/sh", "-c", script, self};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PrivateKeyringSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!onPath("dbus-run-session") || !onPath("gnome-keyring-daemon"))
            GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
        std::string pattern = (fs::temp_directory_path() / "palvero-keyring-test.XXXXXX").string();
        home_ = ::mkdtemp(pattern.data());
        fs::create_directories(home_ / "data");
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ec;
        if (!home_.empty()) fs::remove_all(home_, ec);
    }
    // The child run of this program that checks the store inside the private session.
    static std::string child(const char* mode) {
        return std::string("PALVERO_KEYRING_CHILD=") + mode +
               " \"$0\" --gtest_also_run_disabled_tests --gtest_filter=LibsecretChild.DISABLED_Check";
    }
    fs::path home_;
};

// The child run of this program that makes one start of a host app in `mode`.
std::string loginChild(const std::string& mode) {
    return "PALVERO_LOGIN_CHILD=" + mode +
           " \"$0\" --gtest_also_run_disabled_tests --gtest_filter=StoredLoginChild.DISABLED_Start";
}

TEST_F(PrivateKeyringSession, NoKeyringAtAllMakesEveryOperationFail) {
    // The daemon starts without being unlocked and finds no keyring: look-ups answer nothing.
    std::string script =
        "exec dbus-run-session -- sh -c 'XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" gnome-keyring-daemon "
        "--start --components=secrets "
        ">/dev/null 2>&1; " +
        child("failing") + "' \"$0\"";
    EXPECT_EQ(runScript(script, home_), 0);
}

TEST_F(PrivateKeyringSession, ALockedKeyringMakesEveryOperationFailAndKeepsItsItems) {
    // First session: unlock (which makes the login keyring) and store an item. Second session: the
    // keyring exists but is locked; the item must read as failed, never as absent, and stay.
    std::string unlocked =
        "printf pw | XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" gnome-keyring-daemon --unlock "
        "--components=secrets >/dev/null 2>&1; "
        "XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" gnome-keyring-daemon --start --components=secrets "
        ">/dev/null 2>&1; ";
    std::string locked =
        "XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" gnome-keyring-daemon --start --components=secrets "
        ">/dev/null 2>&1; ";
    std::string script = "dbus-run-session -- sh -c '" + unlocked + child("seed") + "' \"$0\" && " +
                         "dbus-run-session -- sh -c '" + locked + child("failing") + "' \"$0\" && " +
                         "dbus-run-session -- sh -c '" + unlocked + child("seeded") + "' \"$0\"";
    EXPECT_EQ(runScript(script, home_), 0);
}

TEST_F(PrivateKeyringSession, AKeyringThatStopsAnsweringFailsEachOperationAtItsDeadline) {
    // The daemon takes the service's name on the bus and then stops (SIGSTOP): calls reach it and
    // never come back. It is let go and ended by its own process id once the child is done.
    std::string script =
        "exec dbus-run-session -- sh -c 'XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" gnome-keyring-daemon "
        "--foreground --components=secrets >/dev/null 2>&1 & pid=$!; "
        "gdbus wait --session --timeout 20 org.freedesktop.secrets || exit 3; kill -STOP $pid; " +
        child("hung") + "; rc=$?; kill -CONT $pid; kill $pid; exit $rc' \"$0\"";
    EXPECT_EQ(runScript(script, home_), 0);
}

// Run only as the child of the tests above, inside their private session.
TEST(LibsecretChild, DISABLED_Check) {
    const char* mode = std::getenv("PALVERO_KEYRING_CHILD");
    ASSERT_TRUE(mode) << "runs only as the child of the private keyring session tests";
    LibsecretSecureStore store("palvero-child");
    std::string m = mode;
    if (m == "hung") {
        // Each operation gives up at its deadline instead of waiting on the bus's own long timeout.
        constexpr std::chrono::milliseconds kDeadline{300};
        const auto start = std::chrono::steady_clock::now();
        LibsecretSecureStore hung("palvero-child", kDeadline);
        EXPECT_EQ(LibsecretSecureStore::availability(kDeadline),
                  LibsecretSecureStore::Availability::unanswered);
        EXPECT_TRUE(hung.get("Palvero_AUTH_TOKEN").failed());
        EXPECT_FALSE(hung.set("Palvero_AUTH_TOKEN", "new"));
        EXPECT_FALSE(hung.remove("Palvero_AUTH_TOKEN"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        return;
    }
    if (m == "seed") {
        ASSERT_TRUE(LibsecretSecureStore::isUsable());
        ASSERT_TRUE(store.set("Palvero_AUTH_TOKEN", "kept"));
    } else if (m == "seeded") {
        EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").value, "kept");
    } else {
        // A keyring that answers "locked" or "none" is not one that hangs.
        EXPECT_EQ(LibsecretSecureStore::availability(), LibsecretSecureStore::Availability::unusable);
        EXPECT_TRUE(store.get("Palvero_AUTH_TOKEN").failed());
        EXPECT_TRUE(store.get("never-stored").failed());
        EXPECT_FALSE(store.set("Palvero_AUTH_TOKEN", "new"));
        EXPECT_FALSE(store.remove("Palvero_AUTH_TOKEN"));
    }
}


// ---- the stored login across starts with the keyring locked, unreachable or hung ----------------

// Scripts of the session kinds the starts below run in; `what` is the child's mode.
std::string unlockedSession(const std::string& what) {
    return "dbus-run-session -- sh -c 'printf pw | XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" "
           "gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
           "XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" gnome-keyring-daemon --start --components=secrets "
           ">/dev/null 2>&1; " +
           loginChild(what) + "' \"$0\"";
}
std::string lockedSession(const std::string& what) {
    return "dbus-run-session -- sh -c 'XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" gnome-keyring-daemon "
           "--start --components=secrets >/dev/null 2>&1; " +
           loginChild(what) + "' \"$0\"";
}
// No session bus at all (a start before the desktop's session is up).
std::string noBus(const std::string& what) { return loginChild(what); }

class StoredLoginAcrossStarts : public PrivateKeyringSession {};

// A login kept by the keyring survives starts that cannot read it (locked, no session bus), and the
// next start with the keyring back resumes it.
TEST_F(StoredLoginAcrossStarts, AStartThatCannotReadTheKeyringKeepsTheLogin) {
    const std::string script = unlockedSession("store-login") + " && " + lockedSession("expect-kept") +
                               " && " + noBus("expect-kept") + " && " + unlockedSession("expect-resumed");
    EXPECT_EQ(runScript(script, home_), 0);
}

// The secrets of a login that stopped before its user id are removed by the first start whose
// keyring says they are there, not by one that cannot read it.
TEST_F(StoredLoginAcrossStarts, TheSecretsOfALoginWithoutItsUserIdGoOnlyWhenTheKeyringAnswers) {
    const std::string script = unlockedSession("store-secrets") + " && " + lockedSession("expect-secrets-kept") +
                               " && " + unlockedSession("expect-secrets-removed");
    EXPECT_EQ(runScript(script, home_), 0);
}

// The keyring stops answering (SIGSTOP) while it serves, and comes back (SIGCONT): callers wait for it
// once, and the first write after it is back is kept.
TEST_F(StoredLoginAcrossStarts, AHungKeyringIsWaitedForOnceAndUsedAgainOnceItAnswers) {
    const std::string script =
        "exec dbus-run-session -- sh -c 'printf pw | XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" "
        "gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 & pid=$!; "
        "gdbus wait --session --timeout 20 org.freedesktop.secrets || exit 3; "
        "PALVERO_KEYRING_PID=$pid " + loginChild("hang-and-resume") + "; rc=$?; kill -CONT $pid; kill $pid; "
        "exit $rc' \"$0\"";
    EXPECT_EQ(runScript(script, home_), 0);
}

// The keyring is stopped (SIGSTOP) between two starts, as a desktop's keyring that hangs is found by
// a new process. That start waits for its backend check once and serves from the files; a login right
// after it is stored at its first try, the start and the login within one deadline in all.
TEST_F(StoredLoginAcrossStarts, ALoginInAProcessWhoseKeyringHangsIsStoredAtItsFirstTry) {
    const std::string script =
        "exec dbus-run-session -- sh -c 'printf pw | XDG_RUNTIME_DIR=\"$PALVERO_TEST_KEYRING_RUN\" "
        "gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 & pid=$!; "
        "gdbus wait --session --timeout 20 org.freedesktop.secrets || exit 3; " +
        loginChild("start") + " && kill -STOP $pid && " + loginChild("login-while-hung") +
        "; rc=$?; kill -CONT $pid; kill $pid; exit $rc' \"$0\"";
    EXPECT_EQ(runScript(script, home_), 0);
}

// Run only as the child of the tests above: one start of a host app, with the library's own choice
// of secure-store backend and its stored state under $XDG_DATA_HOME.
TEST(StoredLoginChild, DISABLED_Start) {
    const char* mode = std::getenv("PALVERO_LOGIN_CHILD");
    ASSERT_TRUE(mode) << "runs only as the child of the stored-login tests";
    const std::string m = mode;
    HostApp::install(HostApp().setBundleId("palvero-login-child"));
    using Keys = detail::SDKUserDefaults;
    const std::string_view secrets[] = {Keys::KEY_TOKEN, Keys::KEY_JWT, Keys::user_object, Keys::settings_object};
    // The secure items as the keyring holds them, read by a store of its own.
    auto inKeyring = [](std::string_view key) { return LibsecretSecureStore("palvero-login-child").get(key); };

    if (m == "hang-and-resume") {
        constexpr std::chrono::milliseconds kDeadline{300};
        auto keyring = std::make_shared<LibsecretSecureStore>("palvero-login-child", kDeadline);
        auto files = std::make_shared<FileSecureStore>(libraryDataFolder() / "secure");
        ASSERT_TRUE(LibsecretSecureStore::isUsable());
        SecureStoreWorker store(
            [keyring, files] {
                return std::make_shared<FallbackSecureStore>(keyring, files,
                                                             FallbackSecureStore::Choice{.keyringServes = true});
            },
            SecureStoreWorker::kSlowFailure / 10, kDeadline);
        ASSERT_TRUE(store.set("Palvero_AUTH_TOKEN", "kept"));
        const pid_t daemon = static_cast<pid_t>(std::atoi(std::getenv("PALVERO_KEYRING_PID")));
        ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(store.get("Palvero_JWT").failed());
        EXPECT_TRUE(store.get("user_Object").failed());
        EXPECT_FALSE(store.set("settings_Object", "{}"));
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, kDeadline);
        EXPECT_LT(waited, 2 * kDeadline);
        EXPECT_TRUE(store.isUnanswered());

        ASSERT_EQ(::kill(daemon, SIGCONT), 0);
        store.drain();  // the call that hung has returned
        // A login's writes come from the event loop: tried at once, and kept.
        std::promise<bool> kept;
        eventLoop()->post([&] { store.setThen("Palvero_JWT", "jwt", [&](bool ok) { kept.set_value(ok); }); });
        EXPECT_TRUE(kept.get_future().get());
        EXPECT_FALSE(store.isUnanswered());
        (void)store.stop();  // its worker is done with the keyring before this thread asks it
        EXPECT_EQ(inKeyring("Palvero_JWT").value, "jwt");
        shutdownEventLoop();
        return;
    }

    if (m == "login-while-hung") {
        // The start's store as the library makes it, with a short deadline for its check and waits.
        constexpr std::chrono::milliseconds kDeadline{300};
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        setSecureStore(makeSecureStore("palvero-login-child", libraryDataFolder(), kDeadline / 3, kDeadline));
        detail::SDKUserDefaults().settleStoredSession(false);
        EXPECT_FALSE(detail::SDKUserDefaults().getUID());
        const auto startedUp = Clock::now();
        // A login's writes, made on the event loop as its replies are read, and the user id once the
        // secrets are kept (the facade's order).
        std::promise<bool> stored;
        eventLoop()->post([&] {
            Keys login;
            const bool written = login.setString(Keys::KEY_JWT, "jwt-u1") &&
                                 login.setObject(Keys::user_object, Json{{"uid", "u1"}}) &&
                                 login.setObject(Keys::settings_object, Json::object()) &&
                                 login.setString(Keys::KEY_TOKEN, "token-u1");
            if (!written) return stored.set_value(false);
            login.afterSessionSecretsKept(
                [&](bool kept) { stored.set_value(kept && Keys().setSessionUser("u1")); });
        });
        EXPECT_TRUE(stored.get_future().get()) << "the login was not stored at its first try";
        const auto loggedIn = Clock::now();
        auto ms = [](Clock::duration d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        std::cout << "start " << ms(startedUp - started) << " ms, login " << ms(loggedIn - startedUp)
                  << " ms (deadline " << kDeadline.count() << " ms)" << std::endl;
        EXPECT_GE(startedUp - started, kDeadline);  // the backend check waited in vain
        EXPECT_LT(loggedIn - started, 2 * kDeadline);

        // The login went to the files. What they lack the keyring may hold: the store cannot tell.
        FileSecureStore files(libraryDataFolder() / "secure");
        for (auto key : secrets) EXPECT_TRUE(files.get(key).present()) << key;
        EXPECT_TRUE(secureStore()->get(Keys::palvero_xmpp_password).failed());
        EXPECT_EQ(Keys().getAuthToken(), "token-u1");
        EXPECT_TRUE(stopSecureStore().empty());
        shutdownRuntime();
        return;
    }

    // What the starts before left in the keyring: nothing was removed while it could not be read. Read
    // before the library's store is made, whose worker then uses the keyring on a thread of its own.
    if (m == "expect-secrets-removed") {
        ASSERT_EQ(inKeyring(Keys::KEY_TOKEN).value, "token-u1");
    }
    detail::SDKUserDefaults stored;
    if (m == "store-login" || m == "store-secrets") {
        ASSERT_TRUE(stored.setString(Keys::KEY_TOKEN, "token-u1"));
        ASSERT_TRUE(stored.setString(Keys::KEY_JWT, "jwt-u1"));
        ASSERT_TRUE(stored.setObject(Keys::user_object, Json{{"uid", "u1"}}));
        ASSERT_TRUE(stored.setObject(Keys::settings_object, Json::object()));
        EXPECT_EQ(secureStore()->backendName(), "libsecret");
        if (m == "store-login") {
            ASSERT_TRUE(stored.setSessionUser("u1"));
        }
    } else if (m == "start") {
        // A start with the keyring answering: the install's record says that it may hold items.
        stored.settleStoredSession(false);
        EXPECT_EQ(secureStore()->backendName(), "libsecret");
    } else {
        stored.settleStoredSession(false);
        bool unanswered = false;
        const auto token = stored.getAuthToken(unanswered);
        if (m == "expect-kept") {
            EXPECT_EQ(stored.getUID(), "u1");
            EXPECT_FALSE(token);
            EXPECT_TRUE(unanswered);
        } else if (m == "expect-resumed") {
            EXPECT_EQ(stored.getUID(), "u1");
            EXPECT_EQ(token, "token-u1");
            EXPECT_EQ(stored.getJWT(), "jwt-u1");
        } else if (m == "expect-secrets-kept") {
            EXPECT_FALSE(stored.getUID());
            EXPECT_TRUE(unanswered);
        }
    }
    // The start ends as a host app's does: the secure store's worker and the suites are let finish.
    EXPECT_TRUE(stopSecureStore().empty());
    shutdownRuntime();
    if (m == "expect-secrets-removed") {
        for (auto key : secrets) EXPECT_TRUE(inKeyring(key).absent()) << key;
    } else if (m == "expect-resumed") {
        EXPECT_EQ(inKeyring(Keys::KEY_TOKEN).value, "token-u1");
    }
}

}  // namespace
}  // namespace palvero::platform
