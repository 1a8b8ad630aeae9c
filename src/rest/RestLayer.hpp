// The REST layer's process state and what it calls in the layers above it. The runtime
// (facade/Runtime.cpp) makes it with the handlers of those layers, owns it and defines restLayer().
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Guarded.hpp"
#include "rest/CallReplies.hpp"
#include "rest/LoginReplies.hpp"

namespace palvero::detail {

/// The handlers in the layers above that the REST replies go to.
struct RestUpcalls {
    std::shared_ptr<LoginReplies> login;
    std::shared_ptr<CallReplies> calls;
    std::shared_ptr<CallTokenReplies> callTokens;
};

class RestLayer {
  public:
    explicit RestLayer(RestUpcalls upcalls) {
        upcalls_.update([&](RestUpcalls& u) { u = std::move(upcalls); });
    }

    /// The handlers, each copied out of the lock so that it runs with none held.
    std::shared_ptr<LoginReplies> loginReplies() const {
        return upcalls_.read([](const RestUpcalls& u) { return u.login; });
    }
    std::shared_ptr<CallReplies> callReplies() const {
        return upcalls_.read([](const RestUpcalls& u) { return u.calls; });
    }
    std::shared_ptr<CallTokenReplies> callTokenReplies() const {
        return upcalls_.read([](const RestUpcalls& u) { return u.callTokens; });
    }
    /// Puts other handlers in place (the runtime's test seam).
    void replaceUpcalls(RestUpcalls upcalls) {
        upcalls_.update([&](RestUpcalls& u) { u = std::move(upcalls); });
    }
    RestUpcalls upcalls() const { return upcalls_.snapshot(); }

    /// The source values that the login and the heartbeat send: the first seen, kept for the process.
    struct SourceCopies {
        std::mutex mutex;
        std::optional<SourceValues> login;
        std::optional<SourceValues> ping;
    } sourceCopies;

    /// The extension host and path of the service's settings.
    struct ExtensionStrings {
        std::mutex mutex;
        std::string host;
        std::string path;
    } extensionStrings;

  private:
    Guarded<RestUpcalls> upcalls_;
};

/// The REST layer of the runtime.
RestLayer& restLayer();

}  // namespace palvero::detail
