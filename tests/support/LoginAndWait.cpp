// Logs the library of this process in to the loopback chat service and waits for the answer.
#include "support/LoginAndWait.hpp"

#include <memory>

#include "palvero/Palvero.hpp"
#include "palvero/model/User.hpp"
#include "support/ChatService.hpp"
#include "support/Outcome.hpp"

namespace palvero::test {

std::string loginAndWait(const std::string& uid, std::chrono::milliseconds limit) {
    // Shared with the callbacks: one of them may still run after a wait that gave up.
    auto outcome = std::make_shared<Outcome<std::string>>();
    Palvero::loginUID(
        uid, ChatService::kApiKey,
        [outcome](const std::shared_ptr<User>& u) { outcome->set("ok:" + *u->uid()); },
        [outcome](const PalveroException& e) { outcome->set("error:" + e.errorCode()); });
    return outcome->wait(limit).value_or("no answer");
}

}  // namespace palvero::test
