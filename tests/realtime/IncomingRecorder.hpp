// A host app's delegates that write every call they get as one line, the facade hooks of the incoming
// dispatch as a recorder, and builders of the service's incoming frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/SDKUserDefaults.hpp"
#include "facade/Runtime.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/config/Delegates.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/MessageReceipt.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/TransientMessage.hpp"
#include "palvero/model/TypingIndicator.hpp"
#include "palvero/model/User.hpp"

namespace palvero::testing {

// Turns delegate callbacks into one line of text each and builds the JSON frames that provoke
// them. A test registers the recorder through install(), pushes text made by the builders in
// frames, blocks in waitFor() and then compares calls() with the lines it expects. The callbacks
// all end in record(), which appends under mutex_ and wakes the waiter, so callbacks and the test
// may run on different threads. SessionHooksRecorder notes what the dispatch tells the facade, but
// in plain fields without a lock.
class IncomingRecorder final : public PalveroMessageDelegate,
                               public PalveroUserDelegate,
                               public PalveroGroupDelegate,
                               public PalveroCallDelegate,
                               public std::enable_shared_from_this<IncomingRecorder> {
  public:
    /// Registers this recorder as the message, user, group and call delegate.
    void install() {
        // The recorder must already be owned by a shared_ptr, as with std::make_shared; on a stack
        // object shared_from_this() throws std::bad_weak_ptr.
        auto self = shared_from_this();
        Palvero::setMessagedelegate(self);
        Palvero::setUserdelegate(self);
        Palvero::setGroupdelegate(self);
        Palvero::setCalldelegate(self);
    }
    // Returns a copy made under the lock, so a test can compare it while later callbacks still
    // append.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Resets the count that waitFor() looks at, but leaves lastText_ as it was.
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    /// Waits, at most `limit`, until `n` calls were recorded.
    bool waitFor(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // The predicate is checked before sleeping and after each wake-up, so calls recorded
        // earlier count and spurious wake-ups do no harm. On timeout the result is the predicate's
        // last value. More than `n` calls also satisfy it, so a test for the exact calls must
        // compare calls() too.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
    }
    /// Runs inside onTextMessageReceived, after the call is recorded.
    std::function<void()> onText;

    /// The text message received last (none before the first).
    std::shared_ptr<TextMessage> lastText() const {
        std::lock_guard lock(mutex_);
        return lastText_;
    }

    void onTextMessageReceived(const std::shared_ptr<TextMessage>& m) override {
        {
            // The inner scope ends before record() is called, because record() locks the same
            // non-recursive mutex. Storing the message first means that a test woken by this line
            // already finds it in lastText().
            std::lock_guard lock(mutex_);
            lastText_ = m;
        }
        // latest() is read while the line is built, so the line shows which id was stored when the
        // delegate ran: "text 5 hi latest 5" means that id 5 was saved before the host app heard
        // of message 5.
        record("text " + std::to_string(m->id()) + " " + m->text() + " latest " + latest());
        // No lock is held here, so the hook may itself use calls(), clear() or lastText(). A
        // waiter may already have been woken by record() before the hook has finished.
        if (onText) onText();
    }
    void onMediaMessageReceived(const std::shared_ptr<MediaMessage>& m) override {
        record("media " + std::to_string(m->id()) + " latest " + latest());
    }
    void onCustomMessageReceived(const std::shared_ptr<CustomMessage>& m) override {
        record("custom " + std::to_string(m->id()) + " latest " + latest());
    }
    void onTypingStarted(const std::shared_ptr<TypingIndicator>& t) override {
        record("typingStarted " + typing(*t));
    }
    void onTypingEnded(const std::shared_ptr<TypingIndicator>& t) override {
        record("typingEnded " + typing(*t));
    }
    // The data is written as compact JSON by dump(), which keeps the call on a single line.
    void onTransisentMessageReceived(const std::shared_ptr<TransientMessage>& t) override {
        record("transient " + t->receiverID() + " " + std::string(toString(t->receiverType())) + " by " +
               uid(t->sender()) + " data " + t->data().dump());
    }
    void onMessagesRead(const std::shared_ptr<MessageReceipt>& r) override {
        // The cast picks the integer overload of std::to_string, so the time is printed without a
        // fraction.
        record("read " + receipt(*r) + " readAt " + std::to_string(static_cast<std::int64_t>(r->readAt())));
    }
    void onMessagesDelivered(const std::shared_ptr<MessageReceipt>& r) override {
        record("delivered " + receipt(*r) + " deliveredAt " +
               std::to_string(static_cast<std::int64_t>(r->deliveredAt())));
    }
    void onMessageEdited(const std::shared_ptr<BaseMessage>& m) override {
        record("edited " + std::to_string(m->id()));
    }
    void onMessageDeleted(const std::shared_ptr<BaseMessage>& m) override {
        record("deleted " + std::to_string(m->id()));
    }

    void onUserOnline(const std::shared_ptr<User>& u) override { record("online " + uid(u)); }
    void onUserOffline(const std::shared_ptr<User>& u) override { record("offline " + uid(u)); }

    // The user may be null and is then written as "-", but the group is dereferenced directly and
    // must be set; the other group callbacks follow the same rule.
    void onGroupMemberJoined(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                             const std::shared_ptr<Group>& group) override {
        record("joined " + uid(user) + " " + group->guid());
    }
    void onGroupMemberLeft(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                           const std::shared_ptr<Group>& group) override {
        record("left " + uid(user) + " " + group->guid());
    }
    void onGroupMemberKicked(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                             const std::shared_ptr<User>& by, const std::shared_ptr<Group>& group) override {
        record("kicked " + uid(user) + " by " + uid(by) + " from " + group->guid());
    }
    void onGroupMemberBanned(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                             const std::shared_ptr<User>& by, const std::shared_ptr<Group>& group) override {
        record("banned " + uid(user) + " by " + uid(by) + " from " + group->guid());
    }
    void onGroupMemberUnbanned(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                               const std::shared_ptr<User>& by,
                               const std::shared_ptr<Group>& group) override {
        record("unbanned " + uid(user) + " by " + uid(by) + " from " + group->guid());
    }
    using PalveroGroupDelegate::onGroupMemberScopeChanged;
    // The using-declaration above keeps the base class's overloads of this name visible, which
    // this override would otherwise hide. The new scope comes before the old one, and as both are
    // strings a swap would still compile.
    void onGroupMemberScopeChanged(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& user,
                                   const std::shared_ptr<User>& by, const std::string& to,
                                   const std::string& from, const std::shared_ptr<Group>& group) override {
        record("scope " + uid(user) + " by " + uid(by) + " to " + to + " from " + from + " in " +
               group->guid());
    }
    // The acting user comes before the affected one here, the reverse of the kicked, banned and
    // unbanned callbacks. Both have the same type, so only the recorded text would reveal a
    // mix-up.
    void onMemberAddedToGroup(const std::shared_ptr<ActionMessage>&, const std::shared_ptr<User>& by,
                              const std::shared_ptr<User>& user,
                              const std::shared_ptr<Group>& group) override {
        record("added " + uid(user) + " by " + uid(by) + " to " + group->guid());
    }

    // A call with id 9, no status and an error gives "incomingCall 9 - error"; the error's content
    // is not recorded.
    void onIncomingCallReceived(const std::shared_ptr<Call>& call,
                                const std::optional<PalveroException>& error) override {
        record("incomingCall " + std::to_string(call->id()) + " " +
               (call->callStatus() ? std::string(toString(*call->callStatus())) : "-") +
               (error ? " error" : ""));
    }
    // Only the name is recorded for this and the next two callbacks, so a test cannot check their
    // call or error through calls().
    void onOutgoingCallAccepted(const std::shared_ptr<Call>&,
                                const std::optional<PalveroException>&) override {
        record("outgoingCallAccepted");
    }
    void onOutgoingCallRejected(const std::shared_ptr<Call>&,
                                const std::optional<PalveroException>&) override {
        record("outgoingCallRejected");
    }
    void onIncomingCallCancelled(const std::shared_ptr<Call>&,
                                 const std::optional<PalveroException>&) override {
        record("incomingCallCancelled");
    }

  private:
    // Gives "-" both for a null user and for a user without a uid, so the two cases look alike in
    // the recorded lines.
    static std::string uid(const std::shared_ptr<User>& u) { return u && u->uid() ? *u->uid() : "-"; }
    // Reads the stored defaults afresh on each call, and gives "-" while no id is stored.
    static std::string latest() {
        auto id = detail::SDKUserDefaults().getLatestMessageId();
        return id ? std::to_string(*id) : "-";
    }
    // A group indicator for g1 from u2 without metadata becomes "g1 group by u2 meta -".
    static std::string typing(const TypingIndicator& t) {
        return t.receiverID() + " " + std::string(toString(t.receiverType())) + " by " + uid(t.sender()) +
               " meta " + (t.metadata() ? t.metadata()->dump() : "-");
    }
    static std::string receipt(const MessageReceipt& r) {
        return r.messageId() + " to " + r.receiverId() + " " + std::string(toString(r.receiverType())) +
               " by " + uid(r.sender()) + " at " + std::to_string(r.timeStamp());
    }
    // Callers must not hold mutex_. The line is appended and the waiters notified under one lock,
    // so a waiter sees the new size when its predicate runs.
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
        changed_.notify_all();
    }

    // Guards calls_ and lastText_, and is mutable so that the const readers can lock it. It does
    // not cover onText, which should be set before frames can arrive.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::shared_ptr<TextMessage> lastText_;
};

/// What the incoming dispatch tells the facade.
class SessionHooksRecorder final : public detail::IncomingSessionEvents {
  public:
    void realtimeAuthenticated() override { ++authenticated; }
    void setLatestMessageId(std::int64_t id) override { latestIds.push_back(id); }
    void polledBatchAccepted() override { ++batches; }

    // These fields have no lock, so read them on the thread that runs the dispatch or after it has
    // finished.
    int authenticated = 0;
    // Keeps the ids in the order of the calls, duplicates included, so a repeated or backward
    // update stays visible.
    std::vector<std::int64_t> latestIds;
    int batches = 0;
};

/// Frames as the service sends them; by default from another device ("dev-other").
namespace frames {

// A bare user object for the "user" field of typing and receipt bodies; the constants below carry
// the entityType wrapper that action messages use.
inline const char* kUser2 = R"({"uid":"u2","name":"U2"})";
inline const char* kBy = R"({"entityType":"user","entity":{"uid":"u1","name":"u1"}})";
inline const char* kGroup = R"({"entityType":"group","entity":{"guid":"g1","name":"g1"}})";
inline const char* kOn = R"({"entityType":"user","entity":{"uid":"u3","name":"u3"}})";
inline const char* kOnMe = R"({"entityType":"user","entity":{"uid":"me","name":"Me"}})";
inline const char* kOnMessage =
    R"({"entityType":"message","entity":{"id":"7","category":"message","type":"text",
                                  "receiverType":"user","data":{"text":"t"}}})";

/// `extraTop` goes into the envelope as written (",\"receiver\":\"g1\"").
inline std::string envelope(const std::string& type, const std::string& body,
                            const std::string& extraTop = "") {
    // The body goes in unquoted and must be JSON itself, while `extraTop` needs its leading comma
    // because it follows the type directly. With type "message" and body {} the end reads
    // "type":"message","body":{}}.
    return R"({"appId":"app","deviceId":"dev-other","type":")" + type + "\"" + extraTop + R"(,"body":)" +
           body + "}";
}

/// `action` is JSON ("" leaves it out); `receiverType` "" leaves it out.
inline std::string typing(const std::string& action, const std::string& receiverType,
                          const std::string& extraBody = "", const std::string& user = kUser2) {
    // `extraBody` is pasted after the user object, so it too must start with a comma.
    std::string body = R"({"user":)" + user + extraBody;
    // The action is pasted as JSON, so a string brings its own quotes, as in R"("started")"; this
    // also lets a test send a number or null.
    if (!action.empty()) body += R"(,"action":)" + action;
    body += "}";
    // The receiver stays "g1" whatever the receiver type is, even for "user".
    std::string top = R"(,"receiver":"g1")";
    if (!receiverType.empty()) top += R"(,"receiverType":")" + receiverType + "\"";
    return envelope("typing_indicator", body, top);
}

// Built like typing(), but the user is fixed to kUser2 and `extraTop` can add fields to the
// envelope, again with a leading comma.
inline std::string receipts(const std::string& action, const std::string& receiverType,
                            const std::string& extraBody = "", const std::string& extraTop = "") {
    std::string body = R"({"user":)" + std::string(kUser2) + extraBody;
    if (!action.empty()) body += R"(,"action":)" + action;
    body += "}";
    std::string top = R"(,"receiver":"g1")" + extraTop;
    if (!receiverType.empty()) top += R"(,"receiverType":")" + receiverType + "\"";
    return envelope("receipts", body, top);
}

inline std::string message(const std::string& body) {
    return envelope("message", body);
}

// `resource` names the sending device inside the message and by default equals the envelope's
// deviceId; passing another value makes the two differ.
inline std::string textMessage(const std::string& id, const std::string& resource = "dev-other") {
    return R"({"id":")" + id + R"(","category":"message","type":"text","receiverType":"user","receiver":"me",
              "sender":"u2","data":{"text":"hi","resource":")" +
           resource + R"(","entities":{"sender":{"entityType":"user","entity":{"uid":"u2","name":"U2"}}}}})";
}

// Carries neither a sender nor a resource, unlike textMessage().
inline std::string mediaMessage(const std::string& id) {
    return R"({"id":")" + id + R"(","category":"message","type":"image","receiverType":"user","receiver":"me",
              "data":{"url":"u","attachments":[{"name":"a.png","url":"u"}]}})";
}

inline std::string customMessage(const std::string& id) {
    return R"({"id":")" + id +
           R"(","category":"custom","type":"location","receiverType":"user","receiver":"me",
              "data":{"customData":{"lat":1}}})";
}

/// `action` "" leaves it out; null subjects are left out.
inline std::string actionMessage(const std::string& action, const char* by, const char* forEntity,
                                 const char* on, const char* extras = nullptr, const std::string& id = "11") {
    // Starts from an empty "entities" object, so a message whose subjects are all null still has
    // that field.
    Json d = Json::parse(R"({"category":"action","type":"groupMember","receiverType":"group",
                             "receiver":"g1","data":{"entities":{}}})");
    d["id"] = id;
    if (!action.empty()) d["data"]["action"] = action;
    // The null checks must come before the parsing, since a null pointer is no JSON text.
    if (by) d["data"]["entities"]["by"] = Json::parse(by);
    if (forEntity) d["data"]["entities"]["for"] = Json::parse(forEntity);
    if (on) d["data"]["entities"]["on"] = Json::parse(on);
    if (extras) d["data"]["extras"] = Json::parse(extras);
    return d.dump();
}

/// `status` and `receiverType` "" leave them out.
inline std::string callMessage(const std::string& id, const std::string& status,
                               const std::string& receiverType, const std::string& initiator) {
    Json entity = Json::parse(R"({"sessionid":"s1","data":{"resource":"dev-other","entities":{
        "receiver":{"entityType":"user","entity":{"uid":"me","name":"Me"}}}}})");
    // The initiator becomes the sender inside the call entity, while the receiver there stays
    // "me".
    entity["data"]["entities"]["sender"] = {{"entity", {{"uid", initiator}, {"name", "N"}}}};
    // The status belongs to the call entity, whereas the receiver type sits at the top of the
    // message. It must be set before `entity` is copied into `d` below, or the frame would lack
    // it.
    if (!status.empty()) entity["status"] = status;
    Json d = {{"id", id}, {"category", "call"}, {"type", "audio"}, {"receiver", "me"}};
    if (!receiverType.empty()) d["receiverType"] = receiverType;
    // The doubled braces matter: a list of key-value pairs becomes a JSON object, while a single
    // pair in one set of braces would become an array.
    d["data"] = {{"entities", {{"on", {{"entityType", "call"}, {"entity", entity}}}}}};
    return d.dump();
}

}  // namespace frames

}  // namespace palvero::testing
