// A small host app: starts the library, logs a user in, sends a message, receives one over the
// realtime channel, marks it read and logs out. It talks to a chat service that it starts on
// loopback itself (HTTPS and WSS with a test certificate authority), so it needs no account.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "palvero/Palvero.hpp"
#include "palvero/config/AppSettings.hpp"
#include "palvero/config/Delegates.hpp"
#include "palvero/config/HostApp.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/User.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/SecureStore.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "support/ChatSamples.hpp"
#include "support/ChatService.hpp"

using namespace std::chrono_literals;
using palvero::Palvero;

namespace {

// Waits, at most `limit`, until `done` holds; the delegates and callbacks below notify it.
std::mutex mutex;
std::condition_variable changed;
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
}
void notify(const std::function<void()>& change) {
    {
        std::lock_guard lock(mutex);
        change();
    }
    changed.notify_all();
}

bool realtimeUp = false;
std::string received;

class Events : public palvero::PalveroMessageDelegate, public palvero::PalveroConnectionDelegate {
  public:
    void onTextMessageReceived(const std::shared_ptr<palvero::TextMessage>& message) override {
        std::printf("received from %s: %s\n", message->senderUid().c_str(), message->text().c_str());
        Palvero::markAsRead(message);
        notify([&] { received = message->text(); });
    }
    void connected() override {
        std::printf("realtime channel connected\n");
        notify([] { realtimeUp = true; });
    }
};

}  // namespace

int main() {
    // The local service and the library's link to it.
    palvero::test::ChatService service;
    palvero::test::ChatService::connectLibrary(service.httpsPort(), service.wssPort(), service.caPem());

    // The demo keeps everything in a fresh temporary folder and its secrets in memory: it never
    // touches the user's own library data, documents or keyring.
    std::string pattern = (std::filesystem::temp_directory_path() / "palvero-example-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::printf("no temporary folder could be made\n");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    palvero::platform::setLibraryDataFolder(folder / "data");
    palvero::platform::setSecureStore(std::make_shared<palvero::platform::InMemorySecureStore>());
    palvero::HostApp::install(
        palvero::HostApp().setBundleId("com.example.chat").setDocumentsFolder(folder / "documents"));
    auto cleanUp = [&] {
        Palvero::shutdown();  // the library's threads end before what they use goes away
        palvero::test::ChatService::disconnectLibrary();
        palvero::platform::setSecureStore(nullptr);
        palvero::platform::setLibraryDataFolder(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    };

    auto events = std::make_shared<Events>();
    Palvero::setMessagedelegate(events);
    Palvero::setConnectiondelegate(events);

    // Start-up: the region comes from the app settings.
    bool started = false;
    Palvero::init(
        palvero::test::ChatService::kAppId,
        palvero::AppSettings::AppSettingsBuilder().setRegion(palvero::test::ChatService::kRegion).build(),
        [&](bool) { started = true; },
        [](const palvero::PalveroException& e) {
            std::printf("start-up failed: %s\n", e.errorCode().c_str());
        });
    if (!started) {
        cleanUp();
        return 1;
    }

    // Login: replies arrive on the library's thread.
    std::string loggedIn, failure;
    Palvero::loginUID(
        "alice", palvero::test::ChatService::kApiKey,
        [&](const std::shared_ptr<palvero::User>& user) {
            notify([&] { loggedIn = user->uid().value_or(""); });
        },
        [&](const palvero::PalveroException& e) { notify([&] { failure = e.errorCode(); }); });
    if (!waitFor([&] { return !loggedIn.empty() || !failure.empty(); }) || loggedIn.empty()) {
        std::printf("login failed: %s\n", failure.c_str());
        cleanUp();
        return 1;
    }
    std::printf("logged in as %s\n", loggedIn.c_str());
    if (!waitFor([] { return realtimeUp; }, 5s))
        std::printf("realtime channel not up (yet); REST still works\n");

    // Send a text message over REST.
    std::string sentId;
    auto message = std::make_shared<palvero::TextMessage>("bob", "Hello Bob!", Palvero::ReceiverType::user);
    Palvero::sendTextMessage(
        message,
        [&](const std::shared_ptr<palvero::TextMessage>& sent) {
            notify([&] { sentId = std::to_string(sent->id()); });
        },
        [&](const std::optional<palvero::PalveroException>& e) {
            notify([&] { failure = e ? e->errorCode() : "unknown"; });
        });
    if (!waitFor([&] { return !sentId.empty() || !failure.empty(); }) || sentId.empty()) {
        std::printf("send failed: %s\n", failure.c_str());
        Palvero::logout({});
        cleanUp();
        return 1;
    }
    std::printf("sent message %s\n", sentId.c_str());

    // Bob answers: the service pushes his message over the realtime channel.
    service.pushMessage(palvero::test::textMessageJson(9001, "bob", "alice", "Hi Alice!"));
    if (!waitFor([] { return !received.empty(); }, 5s)) std::printf("no realtime message arrived\n");
    // A received message is noted before its delegate hears of it.
    std::printf("last delivered message id %lld\n",
                static_cast<long long>(Palvero::getLastDeliveredMessageId()));

    bool loggedOut = false;
    Palvero::logout([&](const std::string& text) {
        std::printf("%s\n", text.c_str());
        loggedOut = true;
    });
    cleanUp();
    return loggedOut ? 0 : 1;
}
