// One start of a call view, as the call-token request carries it: the start's number, so that a
// reply that arrives after a later start or after the session ended starts nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "rest/CallReplies.hpp"

namespace palvero::detail {

class CallViewStart final : public CallTokenController {
  public:
    CallViewStart(std::uint64_t number, std::optional<std::string> sessionId)
        : number_(number), sessionId_(std::move(sessionId)) {}

    /// The start's number in the call-session controller.
    std::uint64_t number() const noexcept { return number_; }
    std::optional<std::string> callSessionId() const override { return sessionId_; }

  private:
    std::uint64_t number_;
    std::optional<std::string> sessionId_;
};

}  // namespace palvero::detail
