// A host app of the tests' own for whole-library scenarios: the library on its real event loop,
// real HTTPS and WSS to the loopback chat service, and delegates that record every event so that a
// test can wait for one with a deadline.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cache/DBManager.hpp"
#include "config/ConfigState.hpp"
#include "config/ServiceValues.hpp"
#include "facade/SessionState.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/AppSettings.hpp"
#include "palvero/config/Delegates.hpp"
#include "palvero/config/HostApp.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/MessageReceipt.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/TransientMessage.hpp"
#include "palvero/model/TypingIndicator.hpp"
#include "palvero/model/User.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeState.hpp"
#include "support/ChatService.hpp"
#include "support/EventRecorder.hpp"
#include "support/LoginAndWait.hpp"
#include "support/Outcome.hpp"

namespace palvero::e2e {

using namespace std::chrono_literals;

/// Every delegate the library has, each event written down as one line of text.
class RecordingDelegates : public PalveroMessageDelegate,
                           public PalveroUserDelegate,
                           public PalveroGroupDelegate,
                           public PalveroCallDelegate,
                           public PalveroLoginDelegate,
                           public PalveroConnectionDelegate,
                           public test::EventRecorder {
  public:
    /// Runs `f` on every new text message, on the library's thread.
    std::function<void(const std::shared_ptr<TextMessage>&)> onText;

    // The line is added first, so it is already recorded when onText runs. The callback runs
    // inside the delegate call, so one that blocks holds up the library's thread.
    void onTextMessageReceived(const std::shared_ptr<TextMessage>& m) override {
        add("text:" + m->senderUid() + ":" + m->text());
        // An empty std::function throws when called, hence the check. Nothing guards this member
        // against a change from another thread, so set it before registerDelegates().
        if (onText) onText(m);
    }
    void onMediaMessageReceived(const std::shared_ptr<MediaMessage>& m) override {
        add("media:" + m->senderUid() + ":" + std::to_string(m->id()));
    }
    void onCustomMessageReceived(const std::shared_ptr<CustomMessage>& m) override {
        // The custom data may be null; the line then ends after the second colon, as in
        // "custom:bob:". Tests therefore wait on that beginning and leave the JSON out.
        add("custom:" + m->senderUid() + ":" + (m->customData() ? m->customData()->dump() : ""));
    }
    void onTypingStarted(const std::shared_ptr<TypingIndicator>& t) override {
        // The sender comes first, then the receiver: bob typing to alice gives
        // "typing-started:bob:alice".
        add("typing-started:" + uidOf(t->sender()) + ":" + t->receiverID());
    }
    void onTypingEnded(const std::shared_ptr<TypingIndicator>& t) override {
        add("typing-ended:" + uidOf(t->sender()) + ":" + t->receiverID());
    }
    void onTransisentMessageReceived(const std::shared_ptr<TransientMessage>& t) override {
        add("transient:" + uidOf(t->sender()) + ":" + t->data().dump());
    }
    void onMessagesRead(const std::shared_ptr<MessageReceipt>& r) override {
        // A receipt carries its message id as text, unlike the messages above, so it needs no
        // conversion. Message 101 read by bob gives "read:101:bob".
        add("read:" + r->messageId() + ":" + uidOf(r->sender()));
    }
    void onMessagesDelivered(const std::shared_ptr<MessageReceipt>& r) override {
        add("delivered:" + r->messageId() + ":" + uidOf(r->sender()));
    }
    void onMessageEdited(const std::shared_ptr<BaseMessage>& m) override {
        // Only the id is kept, so a test cannot tell from this line what the new content is.
        add("edited:" + std::to_string(m->id()));
    }
    void onMessageDeleted(const std::shared_ptr<BaseMessage>& m) override {
        add("deleted:" + std::to_string(m->id()));
    }

    void onUserOnline(const std::shared_ptr<User>& u) override { add("online:" + uidOf(u)); }
    void onUserOffline(const std::shared_ptr<User>& u) override { add("offline:" + uidOf(u)); }

    void onGroupMemberJoined(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                             const std::shared_ptr<Group>& group) override {
        // A null group still yields a line, with nothing after the last colon; carol joining team
        // gives "joined:carol:team".
        add("joined:" + uidOf(user) + ":" + (group ? group->guid() : std::string()));
    }
    void onGroupMemberLeft(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                           const std::shared_ptr<Group>&) override {
        add("left:" + uidOf(user));
    }
    void onGroupMemberKicked(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                             const std::shared_ptr<User>&, const std::shared_ptr<Group>&) override {
        // The line names the first of the two users passed; the second is ignored. The ban, unban
        // and scope events below do the same.
        add("kicked:" + uidOf(user));
    }
    void onGroupMemberBanned(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                             const std::shared_ptr<User>&, const std::shared_ptr<Group>&) override {
        add("banned:" + uidOf(user));
    }
    void onGroupMemberUnbanned(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                               const std::shared_ptr<User>&, const std::shared_ptr<Group>&) override {
        add("unbanned:" + uidOf(user));
    }
    using PalveroGroupDelegate::onGroupMemberScopeChanged;
    // The using-declaration above keeps the base's overloads of this name visible; declaring one
    // of them here would otherwise hide the others.
    void onGroupMemberScopeChanged(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                                   const std::shared_ptr<User>&, const std::string&, const std::string&,
                                   const std::shared_ptr<Group>&) override {
        add("scope:" + uidOf(user));
    }
    void onMemberAddedToGroup(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>&,
                              const std::shared_ptr<User>& added, const std::shared_ptr<Group>&) override {
        // Here it is the second user that counts, the one who was added, unlike in the kick and
        // ban events.
        add("added:" + uidOf(added));
    }

    void onIncomingCallReceived(const std::shared_ptr<Call>&,
                                const std::optional<PalveroException>&) override {
        // Call events record just their kind. The exception is dropped, so an event that carries
        // an error gives the same line as one without.
        add("call-incoming");
    }
    void onOutgoingCallAccepted(const std::shared_ptr<Call>&,
                                const std::optional<PalveroException>&) override {
        add("call-accepted");
    }
    void onOutgoingCallRejected(const std::shared_ptr<Call>&,
                                const std::optional<PalveroException>&) override {
        add("call-rejected");
    }
    void onIncomingCallCancelled(const std::shared_ptr<Call>&,
                                 const std::optional<PalveroException>&) override {
        add("call-cancelled");
    }

    void onLoginSuccess(const std::shared_ptr<User>& u) override { add("login:" + uidOf(u)); }
    void onLoginFailed(const std::optional<PalveroException>& e) override {
        add("login-failed:" + (e ? e->errorCode() : std::string()));
    }
    void onLogoutSuccess() override { add("logout"); }

    void connecting() override { add("connecting"); }
    void connected() override { add("connected"); }
    void disconnected() override { add("disconnected"); }
    void onfeatureThrottled() override { add("throttled"); }

  private:
    static std::string uidOf(const std::shared_ptr<User>& u) {
        // Both the user and its uid may be absent. Either case gives an empty string, so an
        // incomplete event is still recorded, for example as "online:", and no null is
        // dereferenced.
        return u && u->uid() ? *u->uid() : std::string();
    }
};

/// Registers `d` in every delegate slot.
inline void registerDelegates(const std::shared_ptr<RecordingDelegates>& d) {
    // One object fills all six slots, so events of every kind land in one recorder. freshLibrary()
    // empties the slots: register again after it, and before startUp(), because a stored login can
    // connect without a further call from the test.
    Palvero::setMessagedelegate(d);
    Palvero::setUserdelegate(d);
    Palvero::setGroupdelegate(d);
    Palvero::setCalldelegate(d);
    Palvero::setLogindelegate(d);
    Palvero::setConnectiondelegate(d);
}

using test::loginAndWait;
using test::Outcome;

/// Starts the library of this process against the chat service at the given ports, with a fresh
/// documents folder and in-memory stores (which survive restart() as files would).
class LibraryProcess {
  public:
    // What is installed here is process-wide, so keep one instance alive at a time: the destructor
    // of a second would take the stores and the network settings away from the first. Construct it
    // before calling startUp().
    LibraryProcess(int httpsPort, std::uint16_t wssPort, const std::string& caPem, const std::string& name) {
        // The process id keeps apart programs that run at the same time, such as alice's and
        // bob's. Name "bob" in process 4242 gives "palvero-e2e-bob-4242".
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvero-e2e-" + name + "-" + std::to_string(::getpid()));
        // Process ids get reused, so a folder of this name may be left from an earlier run. An
        // absent folder is no error.
        std::filesystem::remove_all(folder_);
        platform::useInMemoryKeyValueSuites();
        // A new, empty store for each instance keeps a login from leaking into the next test;
        // freshLibrary() leaves it in place.
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        HostApp::install(HostApp().setBundleId("chat.palvero.e2e." + name).setDocumentsFolder(folder_));
        // Palvero::shutdown() drops these settings, so a test that starts up again after it must
        // repeat this call itself.
        test::ChatService::connectLibrary(httpsPort, wssPort, caPem);
    }
    ~LibraryProcess() {
        // The library's own state goes first, while the stores, network settings and host app it
        // was set up with are still in place.
        freshLibrary();
        test::ChatService::disconnectLibrary();
        detail::resetConfigState();
        platform::setSecureStore(nullptr);
        platform::setKeyValueSuiteOpener(nullptr);
        HostApp::install(HostApp());
        // With an error code a failed removal is ignored; an exception leaving a destructor would
        // end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    /// Runs the start-up; "" on success, else the error code.
    static std::string startUp() {
        // The callbacks below hold a reference to this local, so they must have run by the time
        // startUp() returns.
        Outcome<std::string> outcome;
        // The Palvero object is a temporary, gone at the end of this statement; what it starts
        // lives in process-wide state, which the tests then reach through static calls.
        Palvero(
            test::ChatService::kAppId,
            AppSettings::AppSettingsBuilder().setRegion(test::ChatService::kRegion).build(),
            [&](bool) { outcome.set(""); }, [&](const PalveroException& e) { outcome.set(e.errorCode()); });
        // A zero wait takes only an answer that is already there: start-up has to report before
        // its constructor returns. Otherwise the result is "no answer", which fails a comparison
        // with "" legibly.
        return outcome.wait(0s).value_or("no answer");
    }

    /// As after a restart of the host app: the library's memory is gone, its stored state is kept.
    static void freshLibrary() {
        // The socket controller is dropped before the state behind it is reset. The key-value
        // suites, the secure store and the documents folder are not touched here, which lets the
        // next startUp() find the login.
        detail::PalveroSocketController::resetShared();
        detail::realtimeState().reset();
        detail::resetFacadeState();
        detail::DBManager::shared().close();
        detail::resetConfigState();  // also empties the delegate slots
    }

  private:
    // Set once by the constructor, so that the destructor removes the same path.
    std::filesystem::path folder_;
};

}  // namespace palvero::e2e
