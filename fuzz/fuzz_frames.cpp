// Fuzzes the incoming socket frames through the real reader and dispatch: parsing, the device
// filter, the handlers of every frame type and the message dispatch, on a manual loop with stores in
// memory and no network.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "config/ConfigState.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/EventLoop.hpp"
#include "platform/HttpTransport.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/ManualEventLoop.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "platform/WebSocketFake.hpp"
#include "realtime/PalveroSocketsIncomingDataController.hpp"
#include "realtime/RealtimeState.hpp"

using namespace palvero;

namespace {

// Any request a frame leads to fails at once, as if the network were down.
class NoNetwork final : public platform::HttpTransport {
  public:
    explicit NoNetwork(std::shared_ptr<platform::EventLoop> loop) : loop_(std::move(loop)) {}
    void send(platform::HttpRequest, Completion completion) override {
        loop_->post([completion = std::move(completion)] {
            platform::HttpResponse response;
            response.error = platform::HttpError::cannotConnect;
            response.errorDescription = "no network while fuzzing";
            completion(std::move(response));
        });
    }

  private:
    std::shared_ptr<platform::EventLoop> loop_;
};

std::shared_ptr<platform::ManualEventLoop> setUp() {
    platform::useInMemoryKeyValueSuites();
    platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
    HostApp::install(HostApp().setBundleId("chat.palvero.fuzz"));
    auto loop = std::make_shared<platform::ManualEventLoop>();
    platform::setEventLoop(loop);
    platform::setHttpTransport(std::make_shared<NoNetwork>(loop));
    platform::setWebSocketFactory(std::make_shared<platform::FakeWebSocketFactory>());
    return loop;
}

// The state a logged-in session has when its frames come in; set again before every input.
void startSession() {
    detail::resetConfigState();
    detail::realtimeState().reset();
    detail::facadeState().update([](detail::FacadeValues& v) { v.resourceId = "dev-self"; });
    detail::SDKUserDefaults().setString(detail::SDKUserDefaults::KEY_UID, "me");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<platform::ManualEventLoop> loop = setUp();
    startSession();
    detail::didReceiveIncomingFrame(std::string_view(reinterpret_cast<const char*>(data), size));
    loop->runPending();
    return 0;
}
