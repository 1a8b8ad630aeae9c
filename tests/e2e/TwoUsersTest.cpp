// Two users on two devices: alice in this process, bob in a child process running the library on
// its own. A message alice sends over REST reaches bob's message delegate through the socket; her
// typing indicator and read receipt reach him, and his delivery receipt reaches her.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "HostApp.hpp"

extern char** environ;

namespace palvero::e2e {
namespace {

constexpr const char* kChildEnv = "PALVERO_E2E_SECOND_USER";

// The child's side: its lines on standard output start with "E2E:" so that the parent can tell
// them from the test framework's own.
void say(const std::string& line) {
    std::printf("E2E:%s\n", line.c_str());
    std::fflush(stdout);
}

TEST(SecondUser, RunsWhenStartedByTheTwoUsersTest) {
    const char* childSettings = std::getenv(kChildEnv);
    if (!childSettings) GTEST_SKIP() << "run as the second user's process only";
    int httpsPort = 0, wssPort = 0;
    char caPath[512] = {};
    ASSERT_EQ(std::sscanf(childSettings, "%d:%d:%511s", &httpsPort, &wssPort, caPath), 3);
    std::ifstream caFile(caPath);
    const std::string caPem((std::istreambuf_iterator<char>(caFile)), std::istreambuf_iterator<char>());

    LibraryProcess library(httpsPort, static_cast<std::uint16_t>(wssPort), caPem, "bob");
    auto events = std::make_shared<RecordingDelegates>();
    events->onText = [](const std::shared_ptr<TextMessage>& m) {
        say("text:" + m->senderUid() + ":" + m->text() + ":" + std::to_string(m->id()));
        Palvero::markAsDelivered(m);
    };
    registerDelegates(events);
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("bob"), "ok:bob");
    ASSERT_TRUE(events->waitFor("connected"));
    say("ready");
    ASSERT_TRUE(events->waitFor("text:alice:", 20s));
    ASSERT_TRUE(events->waitFor("typing-started:alice:bob", 20s));
    say("typing:alice");
    ASSERT_TRUE(events->waitFor("read:", 20s));
    for (const auto& e : events->events())
        if (e.rfind("read:", 0) == 0) say(e);
    auto out = std::make_shared<Outcome<bool>>();
    Palvero::logout([out](const std::string&) { out->set(true); });
    out->wait();
    say("done");
}

// Runs this test program again as bob's process and reads its "E2E:" lines.
class SecondUserProcess {
  public:
    SecondUserProcess(const test::ChatService& service) {
        caPath_ = std::filesystem::temp_directory_path() /
                  ("palvero-e2e-ca-" + std::to_string(::getpid()) + ".pem");
        std::ofstream(caPath_) << service.caPem();
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(kChildEnv) + "=" + std::to_string(service.httpsPort()) + ":" +
                      std::to_string(service.wssPort()) + ":" + caPath_.string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe");
        std::string filter = "--gtest_filter=SecondUser.RunsWhenStartedByTheTwoUsersTest";
        char* argv[] = {self.data(), filter.data(), nullptr};
        spawned_ = posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
    }
    ~SecondUserProcess() {
        if (spawned_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (fd_ >= 0) ::close(fd_);
        std::filesystem::remove(caPath_);
    }
    bool spawned() const { return spawned_; }

    /// Waits, at most `limit`, for a line of the child that starts with `prefix`; the line, or none.
    std::optional<std::string> waitLine(const std::string& prefix, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            for (const auto& l : lines_)
                if (l.rfind(prefix, 0) == 0) return l;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {  // the child ended
                ended_ = true;
                return std::nullopt;
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;
                 pending_.erase(0, end + 1)) {
                const std::string line = pending_.substr(0, end);
                if (line.rfind("E2E:", 0) == 0) lines_.push_back(line.substr(4));
            }
        }
    }
    /// The child's exit status once it has ended by itself within `limit`.
    std::optional<int> exitStatus(std::chrono::milliseconds limit = 20s) {
        waitLine("<end of output>", limit);  // reads until the pipe closes or the limit passes
        int status = 0;
        // Once its output is closed the child is exiting: waiting for it cannot hang.
        if (!spawned_ || !ended_ || ::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        spawned_ = false;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

  private:
    std::filesystem::path caPath_;
    pid_t pid_ = -1;
    bool spawned_ = false;
    bool ended_ = false;
    int fd_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

TEST(TwoUsers, AMessageTypingAndReceiptsTravelBetweenTwoDevices) {
    if (std::getenv(kChildEnv)) GTEST_SKIP() << "the second user's process runs only its own test";
    test::ChatService service;
    service.setRelay(true);
    LibraryProcess library(service.httpsPort(), service.wssPort(), service.caPem(), "alice");
    auto events = std::make_shared<RecordingDelegates>();
    registerDelegates(events);
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("alice"), "ok:alice");
    ASSERT_TRUE(events->waitFor("connected"));

    SecondUserProcess bob(service);
    ASSERT_TRUE(bob.spawned());
    ASSERT_TRUE(bob.waitLine("ready"));

    auto sent = std::make_shared<Outcome<std::int64_t>>();
    Palvero::sendTextMessage(
        std::make_shared<TextMessage>("bob", "Hello Bob", Palvero::ReceiverType::user),
        [sent](const std::shared_ptr<TextMessage>& m) { sent->set(m->id()); },
        [sent](const std::optional<PalveroException>&) { sent->set(-1); });
    const auto id = sent->wait();
    ASSERT_TRUE(id && *id > 0);
    const auto received = bob.waitLine("text:");
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, "text:alice:Hello Bob:" + std::to_string(*id));
    // Alice's own device drops the echo of her message.
    EXPECT_FALSE(events->has("text:"));

    // Bob marked it delivered: the receipt reaches alice.
    EXPECT_TRUE(events->waitFor("delivered:" + std::to_string(*id) + ":bob"));

    Palvero::startTyping(std::make_shared<TypingIndicator>("bob", Palvero::ReceiverType::user));
    EXPECT_TRUE(bob.waitLine("typing:alice"));
    Palvero::markAsRead(*id, "bob", Palvero::ReceiverType::user, "alice");
    EXPECT_EQ(bob.waitLine("read:"), "read:" + std::to_string(*id) + ":alice");
    EXPECT_TRUE(bob.waitLine("done"));
    EXPECT_EQ(bob.exitStatus(), 0);
}

}  // namespace
}  // namespace palvero::e2e
