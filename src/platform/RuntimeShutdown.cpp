// The shutdown of the library's threads, and its registration for the exit of the process.
#include "platform/RuntimeShutdown.hpp"

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "platform/EventLoop.hpp"
#include "platform/HttpTransport.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/WebSocketClient.hpp"

namespace palvero::platform {

void shutdownRuntime() {
    shutdownHttpTransport();
    shutdownWebSocketWorker();
    // The workers have posted their last completions (cancelled requests, closed links): let the loop
    // run them before it stops, so that every operation still calls its callback once.
    if (auto loop = runningEventLoop(); loop && !loop->isLoopThread()) {
        auto drained = std::make_shared<std::promise<void>>();
        auto done = drained->get_future();
        loop->post([drained] { drained->set_value(); });
        done.wait_for(std::chrono::seconds(5));
    }
    shutdownEventLoop();
    flushKeyValueSuites();
}

void shutdownRuntimeAtExit() {
    // OpenSSL cleans up at exit too: its handler must come first, so that ours runs before it while
    // the workers still hold TLS links.
    OPENSSL_init_ssl(0, nullptr);
    // A few registrations are enough: the library starts its threads and sessions a few times only.
    static std::atomic<int> registered{0};
    if (registered.fetch_add(1) >= 16) return;
    std::atexit([] { shutdownRuntime(); });
}

}  // namespace palvero::platform
