// The test side of the fake calls library: opens the same file palvero loads and reaches its
// controls (record, live objects, canned audio modes, events).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "FakeCallsControl.h"
#include "palvero/Json.hpp"

namespace palvero::testing {

class FakeCalls {
  public:
    explicit FakeCalls(const char* path = PALVERO_FAKE_CALLS_LIBRARY)
        : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            ADD_FAILURE() << "the fake calls library did not load: " << ::dlerror();
            return;
        }
        reset_ = symbol<fake_calls_reset_fn>("fake_calls_reset");
        log_ = symbol<fake_calls_log_fn>("fake_calls_log");
        free_ = symbol<fake_calls_free_fn>("fake_calls_free");
        live_ = symbol<fake_calls_live_objects_fn>("fake_calls_live_objects");
        modes_ = symbol<fake_calls_set_audio_modes_fn>("fake_calls_set_audio_modes");
        fire_ = symbol<fake_calls_fire_fn>("fake_calls_fire");
        refuse_ = symbol<fake_calls_refuse_class_fn>("fake_calls_refuse_class");
        reset_();
    }
    ~FakeCalls() {
        if (handle_) ::dlclose(handle_);
    }
    FakeCalls(const FakeCalls&) = delete;
    FakeCalls& operator=(const FakeCalls&) = delete;

    void reset() const { reset_(); }
    int liveObjects() const { return live_(); }
    void setAudioModes(const Json& modes) const { modes_(modes.dump().c_str()); }
    /// Makes the fake refuse to make objects of `className`, as a calls library without it would.
    void refuseClass(const std::string& className) const { refuse_(className.c_str()); }
    /// Fires `event` with `json` (none: no argument); answers how many handlers heard it.
    int fire(const std::string& event, const std::optional<std::string>& json = std::nullopt,
             bool fromOtherThread = false) const {
        return fire_(event.c_str(), json ? json->c_str() : nullptr, fromOtherThread ? 1 : 0);
    }

    /// Everything recorded, in order.
    Json log() const {
        char* text = log_();
        Json parsed = Json::parse(text);
        free_(text);
        return parsed;
    }
    /// The entries of one kind ("send", "register", ...), of one class when it is given.
    std::vector<Json> entries(const std::string& op, const std::string& className = "") const {
        std::vector<Json> out;
        for (const Json& e : log())
            if (e.value("op", "") == op && (className.empty() || e.value("class", "") == className))
                out.push_back(e);
        return out;
    }
    /// "message=value" for every message the objects of `className` were sent, in order.
    std::vector<std::string> sent(const std::string& className) const {
        std::vector<std::string> out;
        for (const Json& e : entries("send", className))
            out.push_back(e.value("message", "") + (e.contains("value") ? "=" + e["value"].dump() : ""));
        return out;
    }
    /// The value of the last `message` sent to an object of `className` (null when never sent).
    Json lastValue(const std::string& className, const std::string& message) const {
        Json found;
        for (const Json& e : entries("send", className))
            if (e.value("message", "") == message) found = e.value("value", Json());
        return found;
    }
    /// Entries the fake refused (unknown names, values of the wrong kind).
    std::vector<Json> refused() const {
        std::vector<Json> out = entries("unknown");
        for (Json& e : entries("bad")) out.push_back(std::move(e));
        return out;
    }

  private:
    template <class F>
    F symbol(const char* name) {
        auto f = reinterpret_cast<F>(::dlsym(handle_, name));
        if (!f) ADD_FAILURE() << "the fake calls library lacks " << name;
        return f;
    }

    void* handle_ = nullptr;
    fake_calls_reset_fn reset_ = nullptr;
    fake_calls_log_fn log_ = nullptr;
    fake_calls_free_fn free_ = nullptr;
    fake_calls_live_objects_fn live_ = nullptr;
    fake_calls_set_audio_modes_fn modes_ = nullptr;
    fake_calls_fire_fn fire_ = nullptr;
    fake_calls_refuse_class_fn refuse_ = nullptr;
};

}  // namespace palvero::testing
