// The dispatch of received messages to the delegates, and the delivery of polled batches.
#include "realtime/IncomingMessageDispatch.hpp"

#include <utility>
#include <vector>

#include "config/DelegateRegistry.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "model/MessageReading.hpp"
#include "palvero/model/ActionMessage.hpp"
#include "palvero/model/Call.hpp"
#include "palvero/model/CustomMessage.hpp"
#include "palvero/model/Group.hpp"
#include "palvero/model/MediaMessage.hpp"
#include "palvero/model/TextMessage.hpp"
#include "palvero/model/User.hpp"
#include "platform/EventLoop.hpp"
#include "realtime/PalveroSocketController.hpp"
#include "realtime/RealtimeLayer.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

namespace {

using Kind = BaseMessage::BaseMessageTypes;
using Action = PalveroTypes::actionType;
using CallStatus = PalveroTypes::callStatus;

void dispatchAction(const std::shared_ptr<ActionMessage>& action) {
    if (!action->action()) {
        debugLog("dropped an action message without an action");
        return;
    }
    auto by = std::dynamic_pointer_cast<User>(action->actionBy());
    if (!by) {
        debugLog("dropped an action message not done by a user");
        return;
    }
    auto group = std::dynamic_pointer_cast<Group>(action->actionFor());
    auto target = std::dynamic_pointer_cast<User>(action->actionOn());
    const Action kind = *action->action();

    if (kind == Action::edited || kind == Action::deleted) {
        auto message = std::dynamic_pointer_cast<BaseMessage>(action->actionOn());
        if (!message) {
            debugLog("dropped an edit or delete action without its message");
            return;
        }
        auto delegate = delegates().message.get();
        if (!delegate) return;
        if (kind == Action::edited) {
            delegate->onMessageEdited(message);
        } else {
            delegate->onMessageDeleted(message);
        }
        return;
    }

    const bool needsTarget = kind != Action::joined && kind != Action::left;
    if (!group || (needsTarget && !target)) {
        debugLog("dropped a group action without its group or member");
        return;
    }
    auto delegate = delegates().group.get();
    if (!delegate) return;
    switch (kind) {
        case Action::joined:
            delegate->onGroupMemberJoined(action, by, group);
            break;
        case Action::left:
            delegate->onGroupMemberLeft(action, by, group);
            break;
        case Action::kicked:
            delegate->onGroupMemberKicked(action, target, by, group);
            break;
        case Action::banned:
            delegate->onGroupMemberBanned(action, target, by, group);
            break;
        case Action::unbanned:
            delegate->onGroupMemberUnbanned(action, target, by, group);
            break;
        case Action::scopeChanged:
            // The reader keeps the service's "new" scope in newScope and "old" in oldScope.
            delegate->onGroupMemberScopeChanged(action, target, by, std::string(toString(action->newScope())),
                                                std::string(toString(action->oldScope())), group);
            break;
        case Action::added:
            delegate->onMemberAddedToGroup(action, by, target, group);
            break;
        case Action::edited:
        case Action::deleted:
            break;
    }
}

void dispatchCall(const std::shared_ptr<Call>& call) {
    const auto status = call->callStatus();
    if (!status) {
        debugLog("dropped a call message without a status");
        return;
    }
    if (*status != CallStatus::initiated) {
        if (auto events = realtimeLayer().upcall(&RealtimeUpcalls::calls)) {
            events->checkCallStatusBy(call);
        } else {
            debugLog("dropped a call update: no call handling is installed");
        }
        return;
    }
    const auto receiverType = call->receiverType();
    if (!receiverType) {
        debugLog("dropped an incoming call without a receiver type");
        return;
    }
    if (*receiverType == PalveroTypes::ReceiverType::group) {
        const auto uid = SDKUserDefaults().getUID();
        if (!uid) {
            debugLog("dropped an incoming group call: no user is logged in");
            return;
        }
        auto initiator = std::dynamic_pointer_cast<User>(call->callInitiator());
        if (initiator && initiator->uid() && *initiator->uid() == *uid) return;  // started here
    }
    if (auto delegate = delegates().call.get()) delegate->onIncomingCallReceived(call, std::nullopt);
}

// One element of a polled batch: a message, or the id of one that could not be read (none when even
// its id cannot be read), which later polls start after.
struct PolledEntry {
    std::shared_ptr<BaseMessage> message;
    std::optional<std::int64_t> skippedId;
};

// The messages of one polled batch, delivered one pause apart.
struct PolledBatch {
    std::vector<PolledEntry> messages;
    std::size_t next = 0;
    std::int64_t pauseMs = 0;
    SessionTicket session = SessionTicket::ended();  ///< the session of the poll
};

bool isRegistered() {
    return SDKUserDefaults().getBool(SDKUserDefaults::isRegisteredForXmpp).value_or(false);
}

// The id of a polled element, as the message reader reads it (a decimal text; a number is taken too).
std::optional<std::int64_t> polledElementId(const Json& element) {
    auto it = element.find("id");
    if (it == element.end()) return std::nullopt;
    if (it->is_string()) return parseDecimalInt64(it->get_ref<const std::string&>());
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    return std::nullopt;
}

// Moves the start point of later polls past a message of the batch that reaches no delegate: one
// that cannot be read, or one this device sent. Left before it, every later poll would fetch it again,
// and a hundred of them would stall polling for good.
void passPolledMessage(std::optional<std::int64_t> id, const SessionTicket& session) {
    if (!id) return;
    const bool ahead = realtimeState().read([&](const RealtimeValues& v) { return *id > v.latestMessageId; });
    if (!ahead) return;
    const auto events = realtimeLayer().upcall(&RealtimeUpcalls::session);
    if (events) session.whileHolds([&] { events->setLatestMessageId(*id); });
}

bool isOwnMessage(const BaseMessage& message) {
    const std::string held = facadeState().read([](const FacadeValues& v) { return v.resourceId; });
    // With no resource id held nothing is this device's own; an empty id would match every message
    // that names no resource.
    return !held.empty() && message.resource() == held;
}

void deliverNext(const std::shared_ptr<PolledBatch>& batch) {
    // A logout during the batch ends it, also when a login follows before the next message: its
    // messages belong to the session that is gone.
    if (batch->next >= batch->messages.size() || !isRegistered() || !batch->session.holds()) return;
    // Unreadable messages are passed over at once; only a delivered message is followed by a pause.
    while (batch->next < batch->messages.size() && !batch->messages[batch->next].message)
        passPolledMessage(batch->messages[batch->next++].skippedId, batch->session);
    if (batch->next >= batch->messages.size()) return;
    const std::shared_ptr<BaseMessage>& message = batch->messages[batch->next++].message;
    // This device's own message is no news to it (its send answered it), as over the socket; the
    // polls go on after it.
    if (isOwnMessage(*message)) passPolledMessage(message->id(), batch->session);
    dispatchIncomingMessage(message, batch->session);
    if (batch->next >= batch->messages.size()) return;
    platform::eventLoop()->postAfter(batch->pauseMs, [batch] { deliverNext(batch); });
}

// The delegate call of each kind of message.
void deliverToDelegates(const std::shared_ptr<BaseMessage>& message) {
    switch (message->messgeTypeFromBaseMessage()) {
        case Kind::textMessage:
            if (auto text = std::dynamic_pointer_cast<TextMessage>(message)) {
                if (auto delegate = delegates().message.get()) delegate->onTextMessageReceived(text);
                return;
            }
            break;
        case Kind::mediaMessage:
            if (auto media = std::dynamic_pointer_cast<MediaMessage>(message)) {
                if (auto delegate = delegates().message.get()) delegate->onMediaMessageReceived(media);
                return;
            }
            break;
        case Kind::customMessage:
            if (auto custom = std::dynamic_pointer_cast<CustomMessage>(message)) {
                if (auto delegate = delegates().message.get()) delegate->onCustomMessageReceived(custom);
                return;
            }
            break;
        case Kind::actionMessage:
            if (auto action = std::dynamic_pointer_cast<ActionMessage>(message)) {
                dispatchAction(action);
                return;
            }
            break;
        case Kind::call:
            if (auto call = std::dynamic_pointer_cast<Call>(message)) {
                dispatchCall(call);
                return;
            }
            break;
        case Kind::other:
            break;
    }
    debugLog("dropped a message of a kind that has no delegate");
}

// The dispatch's stored state for `session`, made on its first message: a fresh one per message
// would open the suite and read the secrets ahead every time.
std::shared_ptr<SDKUserDefaults> sessionDefaults(const SessionTicket& session) {
    auto held = realtimeLayer().dispatchDefaults.read(
        [&session](const DispatchDefaults& d) { return d.session == session ? d.defaults : nullptr; });
    if (held) return held;
    auto made = std::make_shared<SDKUserDefaults>();
    realtimeLayer().dispatchDefaults.update([&](DispatchDefaults& d) {
        d.session = session;
        d.defaults = made;
    });
    return made;
}

}  // namespace

void dispatchIncomingMessage(const std::shared_ptr<BaseMessage>& message, const SessionTicket& session) {
    if (!message) return;
    if (isOwnMessage(*message)) {
        debugLog("dropped a message sent from this device");
        return;
    }
    // The id is stored before any delegate hears of the message. Stored as one step against the end
    // of the session: a logout on another thread either clears it or comes first and keeps it out. An
    // ended session gets no stored-state object of its own.
    const std::shared_ptr<SDKUserDefaults> defaults = session.holds() ? sessionDefaults(session) : nullptr;
    const auto events = realtimeLayer().upcall(&RealtimeUpcalls::session);
    if (!defaults || !session.whileHolds([&] {
            defaults->setLatestMessageId(message->id());
            if (events) events->setLatestMessageId(message->id());
        })) {
        debugLog("dropped a message: the session it was received in has ended");
        return;
    }
    deliverToDelegates(message);
    // The paced write of the id falls due within a long batch of frames too, and only here, once the
    // delegate has the message: the stored id is never ahead of what the delegates were handed.
    defaults->writeLatestMessageIdIfDue();
}

std::int64_t polledMessagePauseMicros(std::optional<std::int64_t> storedPollingTime, std::size_t batchSize) {
    constexpr std::int64_t kLongestPause = 4'294'967'295;
    if (storedPollingTime && *storedPollingTime >= 0 && *storedPollingTime <= kLongestPause)
        return *storedPollingTime;
    return batchSize == 0 ? 0 : 5000 / static_cast<std::int64_t>(batchSize);
}

void processPolledMessages(const std::optional<std::string>& data, const SessionTicket& session) {
    if (!data) return;
    auto parsed = parseResponseData(*data);
    if (parsed.error || !parsed.value || !parsed.value->is_array() || parsed.value->empty()) return;
    const Json& elements = *parsed.value;
    for (const Json& element : elements) {
        if (!element.is_object()) {
            debugLog("dropped a polled batch that holds something other than messages");
            return;
        }
    }
    if (!isRegistered() || !PalveroSocketController::shared()->isAccidentalDisconnect()) {
        debugLog("ignored a polled batch: the realtime link is in use");
        return;
    }
    if (auto events = realtimeLayer().upcall(&RealtimeUpcalls::session)) events->polledBatchAccepted();

    auto batch = std::make_shared<PolledBatch>();
    batch->session = session;
    for (const Json& element : elements) {
        auto result = BaseMessage::baseMessageFromJSON(element);
        if (!result.value) {
            // Stopping here would leave the start point before it, and every later poll would fetch
            // the same batch again: polling would stall on it for good.
            debugLog("a polled message cannot be read and is skipped:",
                     result.error ? result.error->errorDescription() : std::string());
            batch->messages.push_back({nullptr, polledElementId(element)});
            continue;
        }
        batch->messages.push_back({std::move(result.value), std::nullopt});
    }
    const std::int64_t pauseMicros =
        polledMessagePauseMicros(SDKUserDefaults().getPollingTime(), elements.size());
    batch->pauseMs = (pauseMicros + 999) / 1000;
    deliverNext(batch);
}

}  // namespace palvero::detail
