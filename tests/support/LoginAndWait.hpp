// Logs the library of this process in to the loopback chat service and waits for the answer.
#pragma once

#include <chrono>
#include <string>

namespace palvero::test {

/// Logs `uid` in with the chat service's API key: "ok:<uid>", "error:<code>", or "no answer" when
/// neither callback ran within `limit`.
std::string loginAndWait(const std::string& uid, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace palvero::test
