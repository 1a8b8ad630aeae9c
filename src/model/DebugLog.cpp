// The debug-print gate, the sink and the reply dump.
#include "model/DebugLog.hpp"

#include <cstdio>
#include <mutex>

#include "model/JsonHelpers.hpp"
#include "model/ModelLayer.hpp"
#include "palvero/BuildConfig.hpp"
#include "palvero/config/HostApp.hpp"

namespace palvero::detail {
namespace {

// Decides whether debug output is on, sends debug text to a replaceable sink or to standard
// output, and dumps reply bodies. The sink and its mutex both live in modelLayer(), and
// writeDebugText() and setDebugSink() lock the mutex before they touch the slot. writeDebugText()
// does not ask the gate itself, so debugLogResponse() checks isDebugLoggingEnabled() before its
// first line.
std::mutex& sinkMutex() {
    return modelLayer().debugSinkMutex;
}
std::function<void(std::string_view)>& sinkSlot() {
    return modelLayer().debugSink;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        // n counts the continuation bytes after the lead byte; lo and hi bound the second byte,
        // the only one whose range depends on the lead.
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Needs n + 1 bytes from p on. For E2 82 at the end of the text, end - p is 2 and n is 2,
        // so it is refused before p[2] is read.
        if (static_cast<std::size_t>(end - p) <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (std::size_t i = 2; i <= n; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += n + 1;
    }
    return true;
}

constexpr std::string_view kResponseStart = "\n - - - - - - - - - - response start - - - - - - - - - - \n";
constexpr std::string_view kResponseEnd = "\n - - - - - - - - - - response end - - - - - - - - - - \n";
constexpr std::string_view kJsonStart = "\n - - - - - - - - - - json start - - - - - - - - - - \n";
constexpr std::string_view kJsonEnd = "\n - - - - - - - - - - json end - - - - - - - - - - \n";

}  // namespace

bool isDebugLoggingEnabled() {
    const std::optional<Json> value = HostApp::current().infoValue("Palverix");
    if (!value || !value->is_string()) return false;
    return value->get_ref<const std::string&>() == build::kDebugCode;
}

void writeDebugText(std::string_view text) {
    // The sink is copied under the lock and called after its release, so a sink may itself call
    // writeDebugText() or setDebugSink() without deadlocking.
    std::function<void(std::string_view)> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void setDebugSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void debugLogResponse(std::string_view bytes) {
    if (!isDebugLoggingEnabled()) return;
    // The gate was asked once above; each line below goes out as the printer would print it.
    auto line = [](std::string_view text) {
        std::string out(text);
        out.push_back('\n');
        writeDebugText(out);
    };
    std::string failure;
    std::optional<Json> parsed = parseJsonText(bytes, &failure);
    if (!parsed) {
        line(failure);
        return;
    }
    line(kResponseStart);
    // The replace handler matters: with the default one, dump() throws on a string that holds
    // invalid UTF-8.
    line(parsed->dump(2, ' ', false, Json::error_handler_t::replace));
    line(kResponseEnd);
    // The raw text is printed only when it is valid UTF-8; otherwise the dump ends with the parsed
    // value.
    if (!isValidUtf8(bytes)) return;
    line(kJsonStart);
    line(bytes);
    line(kJsonEnd);
}

}  // namespace palvero::detail
