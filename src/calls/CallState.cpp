// The active call's values and their readers.
#include "calls/CallState.hpp"

#include <algorithm>
#include <cctype>

#include "calls/CallsLayer.hpp"
#include "palvero/model/Call.hpp"

namespace palvero::detail {

// Reads and changes the one active call through the read and update of Guarded, so that a group of
// related values is changed in one step. The readers return copies, so a caller's call pointer
// stays usable after another thread has reset the state. The session id is taken from the call
// itself at each question, not stored beside it.
std::shared_ptr<Call> CallState::currentCall() const {
    return read([](const CallValues& v) { return v.currentCall; });
}

bool CallState::isCallOngoing() const {
    return read([](const CallValues& v) { return v.isCallOngoing; });
}

PalveroTypes::CallFlowMode CallState::callFlowMode() const {
    return read([](const CallValues& v) { return v.callFlowMode; });
}

std::optional<std::string> CallState::activeSessionId() const {
    return read([](const CallValues& v) -> std::optional<std::string> {
        if (!v.currentCall) return std::nullopt;
        return v.currentCall->sessionID();
    });
}

bool CallState::isActiveSession(const std::optional<std::string>& sessionId) const {
    if (!sessionId) return false;
    const std::optional<std::string> active = activeSessionId();
    return active && sameSessionId(*active, *sessionId);
}

// Changes the three values in one update, so no reader sees the new call with the old call's
// flags; isCallOngoing is left as it was.
void CallState::adoptCall(std::shared_ptr<Call> call) {
    update([&](CallValues& v) {
        v.currentCall = std::move(call);
        v.callFlowMode = PalveroTypes::CallFlowMode::default_;
        v.groupCallAcceptedReported = false;
    });
}

void CallState::reset() {
    update([](CallValues& v) { v = CallValues{}; });
}

CallState& callState() {
    return callsLayer().state;
}

// Passing both end iterators makes ids of different length unequal without reading past the
// shorter one.
bool sameSessionId(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace palvero::detail
