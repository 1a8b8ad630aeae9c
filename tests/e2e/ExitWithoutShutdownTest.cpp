// A host app that exits without Palvero::shutdown(), while the library's threads run and a write of
// its stored state is still on its way: the exit does not crash, and the next start finds the login.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "HostApp.hpp"
#include "platform/EventLoop.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "support/ChatSamples.hpp"

extern char** environ;

namespace palvero::e2e {
namespace {

constexpr const char* kChildEnv = "PALVERO_E2E_EXIT_CHILD";
constexpr int kBurst = 300;

// The library keeps its state in files under `folder`, as a host app's library does.
void useStoresIn(const std::filesystem::path& folder) {
    platform::setLibraryDataFolder(folder / "data");
    platform::setKeyValueSuiteOpener(nullptr);
    platform::setSecureStore(std::make_shared<platform::FileSecureStore>(folder / "data" / "secure"));
    HostApp::install(HostApp().setBundleId("chat.palvero.e2e.exit").setDocumentsFolder(folder / "docs"));
}

TEST(ExitWithoutShutdownChild, LogsInAndExitsWhenAMessageArrives) {
    const char* settings = std::getenv(kChildEnv);
    if (!settings) GTEST_SKIP() << "run by ExitWithoutShutdown only";
    int httpsPort = 0, wssPort = 0;
    char caPath[512] = {}, folder[512] = {};
    ASSERT_EQ(std::sscanf(settings, "%d:%d:%511[^:]:%511s", &httpsPort, &wssPort, caPath, folder), 4);
    std::ifstream caFile(caPath);
    const std::string caPem((std::istreambuf_iterator<char>(caFile)), std::istreambuf_iterator<char>());

    // The loop comes first, before the state its work uses: whatever the order in which the library's
    // process-wide state was made, the exit must not destroy it under the loop's feet.
    platform::eventLoop();
    useStoresIn(folder);
    test::ChatService::connectLibrary(httpsPort, static_cast<std::uint16_t>(wssPort), caPem);
    auto events = std::make_shared<RecordingDelegates>();
    auto received = std::make_shared<Outcome<bool>>();
    events->onText = [received](const std::shared_ptr<TextMessage>&) { received->set(true); };
    registerDelegates(events);
    ASSERT_EQ(LibraryProcess::startUp(), "");
    ASSERT_EQ(loginAndWait("exiter"), "ok:exiter");
    ASSERT_TRUE(events->waitFor("connected"));
    std::printf("E2E:ready\n");
    std::fflush(stdout);
    ASSERT_EQ(received->wait(20s), true);
    // The message's id has just been handed to the stored state's writer; the loop, the network
    // workers and that writer all still run.
    std::exit(0);
}

TEST(ExitWithoutShutdown, TheNextStartFindsTheLogin) {
    if (std::getenv(kChildEnv)) GTEST_SKIP() << "the child runs only its own test";
    test::ChatService service;
    const auto folder = std::filesystem::temp_directory_path() / ("palvero-e2e-exit-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto caPath = folder / "ca.pem";
    std::ofstream(caPath) << service.caPem();

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildEnv) + "=" + std::to_string(service.httpsPort()) + ":" +
                  std::to_string(service.wssPort()) + ":" + caPath.string() + ":" + folder.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=ExitWithoutShutdownChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Waits for the child's "ready", then sends it the message it exits on, and reads to its end.
    std::string output;
    bool pushed = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        if (!pushed && output.find("E2E:ready") != std::string::npos) {
            // A burst: the child exits on the first one while the library is busy with the rest.
            for (int id = 777; id < 777 + kBurst; ++id)
                service.pushMessage(test::textMessageJson(id, "bob", "exiter", "bye"));
            pushed = true;
        }
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(pushed) << output;
    ASSERT_TRUE(WIFEXITED(status)) << "the exit crashed: signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;

    // The next start of the host app, from what the exited one kept.
    useStoresIn(folder);
    test::ChatService::connectLibrary(service.httpsPort(), service.wssPort(), service.caPem());
    LibraryProcess::freshLibrary();
    auto events = std::make_shared<RecordingDelegates>();
    registerDelegates(events);
    const int loginsBefore = service.logins();
    ASSERT_EQ(LibraryProcess::startUp(), "");
    auto user = Palvero::getLoggedInUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), "exiter");
    // The id of a message the exited library delivered, as it kept it.
    EXPECT_GE(Palvero::getLastDeliveredMessageId(), 777);
    EXPECT_LT(Palvero::getLastDeliveredMessageId(), 777 + kBurst);
    EXPECT_TRUE(events->waitFor("connected"));
    EXPECT_EQ(service.logins(), loginsBefore);

    LibraryProcess::freshLibrary();
    test::ChatService::disconnectLibrary();
    platform::setSecureStore(nullptr);
    platform::setLibraryDataFolder(std::nullopt);
    HostApp::install(HostApp());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace palvero::e2e
