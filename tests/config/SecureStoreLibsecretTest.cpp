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
#include <random>

#include "palvero/Json.hpp"
#include "platform/SecureStoreLibsecret.hpp"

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
              "XDG_RUNTIME_DIR=", "GNOME_KEYRING_CONTROL=", "PALVERO_KEYRING_CHILD="})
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
        EXPECT_FALSE(LibsecretSecureStore::isUsable(kDeadline));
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
        EXPECT_FALSE(LibsecretSecureStore::isUsable());
        EXPECT_TRUE(store.get("Palvero_AUTH_TOKEN").failed());
        EXPECT_TRUE(store.get("never-stored").failed());
        EXPECT_FALSE(store.set("Palvero_AUTH_TOKEN", "new"));
        EXPECT_FALSE(store.remove("Palvero_AUTH_TOKEN"));
    }
}

}  // namespace
}  // namespace palvero::platform
