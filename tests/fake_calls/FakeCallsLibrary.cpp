// A fake calls library for tests, built as a shared object and loaded through dlopen as a host app's
// would be. It knows the classes, messages and events palvero uses, records every call in order,
// echoes the builder's region, answers canned audio modes, fires events on request (also from a
// thread of its own), counts its live objects and serves one interface version only.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeCallsControl.h"
#include "palvero/calls/PalverixCalls.h"

#ifndef FAKE_CALLS_VERSION
// A build that defines this gets a library for another interface version; kTable carries the
// number and palverix_calls_entry answers to it alone.
#define FAKE_CALLS_VERSION PALVERIX_CALLS_INTERFACE_VERSION
#endif

// C linkage keeps the plain names that dlsym looks up, and default visibility keeps them exported
// even when the rest is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using Json = nlohmann::json;

// A handler together with its context. The library holds the context from registerEvent until
// releaseRegistration, which runs when the event is registered again or its object is released.
struct Registration {
    palverix_event_fn fn = nullptr;
    void* context = nullptr;
    palverix_release_fn release = nullptr;
};

// One struct serves all three classes, and className decides what an object accepts. Only a
// builder gets a region, and only a CallingEvents object gets events.
struct palverix_object {
    std::string className;
    int id = 0;
    std::string region;
    std::map<std::string, Registration> events;
};

namespace {

const std::set<std::string> kClasses{"CallingEvents", "PalveroRTCViewBuilder", "PalveroRTCView"};

// The colon belongs to the key, so "setRegion:" is known while "setRegion" is not. Each message
// takes exactly the kind listed with it.
const std::map<std::string, palverix_value_kind>& builderSetters() {
    static const std::map<std::string, palverix_value_kind> setters{
        {"setAppID:", PALVERIX_VALUE_TEXT},
        {"setSessionID:", PALVERIX_VALUE_TEXT},
        {"setMode:", PALVERIX_VALUE_TEXT},
        {"setRegion:", PALVERIX_VALUE_TEXT},
        {"setDomain:", PALVERIX_VALUE_TEXT},
        {"setDefaultAudioMode:", PALVERIX_VALUE_TEXT},
        {"setAnalyticsSettings:", PALVERIX_VALUE_JSON},
        {"setRtcUser:", PALVERIX_VALUE_JSON},
        {"setRtcReveiver:", PALVERIX_VALUE_JSON},
        {"setRtcInitiator:", PALVERIX_VALUE_JSON},
        {"setDefaultLayout:", PALVERIX_VALUE_BOOL},
        {"setIsSingleMode:", PALVERIX_VALUE_BOOL},
        {"setIsInitiator:", PALVERIX_VALUE_BOOL},
        {"setIsAudioOnly:", PALVERIX_VALUE_BOOL},
        {"setIsConference:", PALVERIX_VALUE_BOOL},
        {"setStartAudioMuted:", PALVERIX_VALUE_BOOL},
        {"setStartVideoMuted:", PALVERIX_VALUE_BOOL},
        {"setEndCallButtonDisable:", PALVERIX_VALUE_BOOL},
        {"setSwitchCameraButtonDisable:", PALVERIX_VALUE_BOOL},
        {"setMuteAudioButtonDisable:", PALVERIX_VALUE_BOOL},
        {"setPauseVideoButtonDisable:", PALVERIX_VALUE_BOOL},
        {"setAudioModeButtonDisable:", PALVERIX_VALUE_BOOL},
        {"setView:", PALVERIX_VALUE_VIEW},
    };
    return setters;
}

// "getAudioModes:" is not among these: it needs a reply and goes through sendMessageWithReply, so
// sendMessage answers PALVERIX_UNKNOWN to it.
const std::map<std::string, palverix_value_kind>& viewMessages() {
    static const std::map<std::string, palverix_value_kind> messages{
        {"initWithBuilder:", PALVERIX_VALUE_OBJECT}, {"startSession", PALVERIX_VALUE_NONE},
        {"endCallSession", PALVERIX_VALUE_NONE},     {"switchCameraSource", PALVERIX_VALUE_NONE},
        {"muteAudio", PALVERIX_VALUE_NONE},          {"unMuteAudio", PALVERIX_VALUE_NONE},
        {"pauseVideo", PALVERIX_VALUE_NONE},         {"unPauseVideo", PALVERIX_VALUE_NONE},
        {"setAudioMode:", PALVERIX_VALUE_TEXT},
    };
    return messages;
}

const std::set<std::string> kEvents{
    "RTCEventOnButtonPressed:", "RTCEventOnCallEnded:",       "RTCEventOnUserJoinned:",
    "RTCEventOnLeft:",          "RTCEventOnUserListChanged:", "RTCEventOnAudioDeviceListChanged:"};

// Checked for the view's "setAudioMode:" only; the builder's "setDefaultAudioMode:" takes any
// text.
const std::set<std::string> kAudioModes{"SPEAKER", "EARPIECE", "HEADPHONES", "BLUETOOTH"};

// Recursive, so that a handler that calls back into the library does not deadlock; handlers are
// called under it, so that a release cannot free a context while its handler runs.
std::recursive_mutex& mutex() {
    static std::recursive_mutex m;
    return m;
}
// Everything that the interface functions and the test controls share. Hold mutex() for every read
// and write, since calls may come from several threads.
struct State {
    // Ordered by address, so fireHere need not visit the sources in the order they were made. The
    // map does not own the objects; releaseObject erases and then deletes them.
    std::map<palverix_object*, palverix_object*> live;  // an object -> itself, for the look-up
    int nextId = 1;
    Json log = Json::array();
    std::string audioModes = "[]";
    std::string refusedClass;
};
State& state() {
    static State s;
    return s;
}

void record(Json entry) {
    state().log.push_back(std::move(entry));
}

Json entryFor(const char* op, const palverix_object* object) {
    Json e{{"op", op}};
    if (object) {
        e["class"] = object->className;
        e["id"] = object->id;
    }
    return e;
}

// Looks up the address without reading through it, so it can come before any access to a field.
bool isLive(palverix_object* object) {
    return object && state().live.count(object) != 0;
}

// The value as recorded; none when it does not fit the kind the message wants.
bool readValue(const palverix_value* value, palverix_value_kind wanted, Json& out) {
    // A null value and a value of kind NONE mean the same: `out` stays null, and sendMessage then
    // records no "value".
    const palverix_value_kind kind = value ? value->kind : PALVERIX_VALUE_NONE;
    if (kind != wanted) return false;
    switch (kind) {
        case PALVERIX_VALUE_NONE:
            return true;
        case PALVERIX_VALUE_TEXT:
            if (!value->text) return false;
            out = value->text;
            return true;
        case PALVERIX_VALUE_BOOL:
            if (value->boolean != 0 && value->boolean != 1) return false;
            out = value->boolean == 1;
            return true;
        case PALVERIX_VALUE_JSON: {
            if (!value->text) return false;
            // With exceptions off, broken text comes back as discarded instead of throwing through
            // the C interface. Valid JSON that is not an object, such as [1], is refused too.
            Json parsed = Json::parse(value->text, nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object()) return false;
            out = std::move(parsed);
            return true;
        }
        case PALVERIX_VALUE_VIEW:
            out = Json{{"view", reinterpret_cast<std::uintptr_t>(value->view)}};
            return true;
        case PALVERIX_VALUE_OBJECT:
            // Only a live builder will do. Its id is recorded rather than its address, so a test
            // can match it with the builder's "new" entry.
            if (!isLive(value->object) || value->object->className != "PalveroRTCViewBuilder") return false;
            out = Json{{"object", value->object->id}};
            return true;
    }
    return false;
}

// Emptying the slot afterwards makes a second call harmless: the context is given back once.
void releaseRegistration(Registration& r) {
    if (r.release) r.release(r.context);
    r = Registration{};
}

// A null, unknown or refused class gives null and an "unknown" entry without an id, and uses up no
// id. Ids run across the classes: a builder made first gets 1, a view made next gets 2.
palverix_object* makeObject(const char* className) {
    std::lock_guard lock(mutex());
    if (!className || !kClasses.count(className) || state().refusedClass == className) {
        record(Json{{"op", "unknown"}, {"class", className ? className : ""}});
        return nullptr;
    }
    auto* object = new palverix_object{className, state().nextId++, {}, {}};
    state().live[object] = object;
    record(entryFor("new", object));
    return object;
}

// Sorts a message into one of three entries: "unknown" for a name the class lacks, "bad" for a
// value that does not fit, "send" otherwise. A dead object or a null message is answered with
// PALVERIX_UNKNOWN and leaves no entry.
int sendMessage(palverix_object* object, const char* message, const palverix_value* value) {
    std::lock_guard lock(mutex());
    if (!isLive(object) || !message) return PALVERIX_UNKNOWN;
    // The empty map is a temporary, which makes the whole expression a copy; the const reference
    // keeps that copy alive to the end of the function, and `it` points into it. A CallingEvents
    // object thus knows no messages.
    const auto& known = object->className == "PalveroRTCViewBuilder" ? builderSetters()
                        : object->className == "PalveroRTCView"
                            ? viewMessages()
                            : std::map<std::string, palverix_value_kind>{};
    Json entry = entryFor("send", object);
    entry["message"] = message;
    auto it = known.find(message);
    if (it == known.end()) {
        entry["op"] = "unknown";
        record(std::move(entry));
        return PALVERIX_UNKNOWN;
    }
    Json recorded;
    // readValue must come first: once it succeeds for "setAudioMode:", `recorded` holds text and
    // get cannot throw.
    if (!readValue(value, it->second, recorded) ||
        (it->first == "setAudioMode:" && !kAudioModes.count(recorded.get<std::string>()))) {
        entry["op"] = "bad";
        record(std::move(entry));
        return PALVERIX_BAD_VALUE;
    }
    if (!recorded.is_null()) entry["value"] = recorded;
    if (it->first == "setRegion:") object->region = recorded.get<std::string>();
    record(std::move(entry));
    return PALVERIX_OK;
}

// Answers at once, on the caller's thread: reply runs first, then release, both before this
// returns. When it answers PALVERIX_UNKNOWN it calls neither, so the context stays with the
// caller.
int sendMessageWithReply(palverix_object* object, const char* message, palverix_event_fn reply, void* context,
                         palverix_release_fn release) {
    std::lock_guard lock(mutex());
    if (!isLive(object) || !message || object->className != "PalveroRTCView" ||
        std::strcmp(message, "getAudioModes:") != 0 || !reply) {
        Json entry = entryFor("unknown", object);
        entry["message"] = message ? message : "";
        record(std::move(entry));
        return PALVERIX_UNKNOWN;
    }
    Json entry = entryFor("reply", object);
    entry["message"] = message;
    record(std::move(entry));
    reply(context, state().audioModes.c_str());
    if (release) release(context);
    return PALVERIX_OK;
}

// Answers the full length whatever the capacity, so a caller can ask with capacity 0 and then
// bring a buffer of length + 1. With the region "europe" and capacity 4 the buffer gets "eur" and
// its end mark, and the answer is 6.
int64_t readText(palverix_object* object, const char* property, char* buffer, size_t capacity) {
    std::lock_guard lock(mutex());
    if (!isLive(object) || !property || object->className != "PalveroRTCViewBuilder" ||
        std::strcmp(property, "region") != 0)
        return -1;
    const std::string& text = object->region;
    if (capacity > 0) {
        // One byte is kept for the end mark. The check above keeps capacity - 1 from wrapping
        // round at 0.
        const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int64_t>(text.size());
}

int registerEvent(palverix_object* object, const char* event, palverix_event_fn handler, void* context,
                  palverix_release_fn release) {
    std::lock_guard lock(mutex());
    if (!isLive(object) || object->className != "CallingEvents" || !event || !kEvents.count(event) ||
        !handler) {
        Json entry = entryFor("unknown", isLive(object) ? object : nullptr);
        entry["message"] = event ? event : "";
        record(std::move(entry));
        return PALVERIX_UNKNOWN;
    }
    // An object holds one handler for each event. A first registration creates an empty slot here,
    // on which releaseRegistration does nothing; a later one gives the old context back before the
    // new one takes its place.
    Registration& slot = object->events[event];
    releaseRegistration(slot);
    slot = Registration{handler, context, release};
    Json entry = entryFor("register", object);
    entry["message"] = event;
    record(std::move(entry));
    return PALVERIX_OK;
}

// The order matters: contexts are given back while the object still exists, and the entry is made
// before the delete because entryFor reads the object's class and id. Releasing an object twice
// leaves a "bad" entry.
void releaseObject(palverix_object* object) {
    std::lock_guard lock(mutex());
    if (!isLive(object)) {
        record(Json{{"op", "bad"}, {"message", "release of an object that is not live"}});
        return;
    }
    for (auto& [name, registration] : object->events) releaseRegistration(registration);
    record(entryFor("release", object));
    state().live.erase(object);
    delete object;
}

// Filled by position, so the order must follow the fields of palverix_calls_interface.
const palverix_calls_interface kTable{
    FAKE_CALLS_VERSION,    sizeof(palverix_calls_interface),
    &makeObject,           &sendMessage,
    &sendMessageWithReply, &readText,
    &registerEvent,        &releaseObject,
};

// Counts handlers, not events: two live sources that both registered the event give 2. Without
// `json` the handler gets a null pointer, which differs from empty text.
int fireHere(const std::string& event, const std::optional<std::string>& json) {
    std::lock_guard lock(mutex());
    int called = 0;
    for (auto& [key, object] : state().live) {
        auto it = object->events.find(event);
        if (it == object->events.end() || !it->second.fn) continue;
        it->second.fn(it->second.context, json ? json->c_str() : nullptr);
        ++called;
    }
    return called;
}

}  // namespace

FAKE_EXPORT const palverix_calls_interface* palverix_calls_entry(uint32_t version) {
    return version == FAKE_CALLS_VERSION ? &kTable : nullptr;
}

// Live objects and their registrations stay. Ids go on counting while an object lives, as a
// restart could give two live objects the same id.
FAKE_EXPORT void fake_calls_reset(void) {
    std::lock_guard lock(mutex());
    state().log = Json::array();
    state().audioModes = "[]";
    state().refusedClass.clear();
    if (state().live.empty()) state().nextId = 1;
}

FAKE_EXPORT char* fake_calls_log(void) {
    std::lock_guard lock(mutex());
    return ::strdup(state().log.dump().c_str());
}

FAKE_EXPORT void fake_calls_free(char* text) {
    std::free(text);
}

FAKE_EXPORT int fake_calls_live_objects(void) {
    std::lock_guard lock(mutex());
    return static_cast<int>(state().live.size());
}

// The text is stored unparsed, so a test can also have malformed JSON answered.
FAKE_EXPORT void fake_calls_set_audio_modes(const char* json) {
    std::lock_guard lock(mutex());
    state().audioModes = json ? json : "[]";
}

FAKE_EXPORT void fake_calls_refuse_class(const char* class_name) {
    std::lock_guard lock(mutex());
    state().refusedClass = class_name ? class_name : "";
}

// Must not take the mutex itself: the new thread would wait for it in fireHere while join waits
// for the thread. For the same reason a handler must not fire with `from_other_thread` set. The
// join also makes it sound to capture locals by reference and to read `called` afterwards.
FAKE_EXPORT int fake_calls_fire(const char* event, const char* json, int from_other_thread) {
    const std::string name = event ? event : "";
    std::optional<std::string> argument;
    if (json) argument.emplace(json);
    if (!from_other_thread) return fireHere(name, argument);
    int called = 0;
    std::thread([&] { called = fireHere(name, argument); }).join();
    return called;
}
