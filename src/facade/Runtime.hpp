// The composition root: the one object that holds every layer's state and connects the calls that
// go up the layers. What it connects, and how, reads top to bottom in facade/Runtime.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cache/CacheLayer.hpp"
#include "calls/CallsLayer.hpp"
#include "config/ConfigLayer.hpp"
#include "facade/ExtensionRegistry.hpp"
#include "facade/SessionState.hpp"
#include "model/ModelLayer.hpp"
#include "platform/PlatformLayer.hpp"
#include "realtime/RealtimeLayer.hpp"
#include "rest/RestLayer.hpp"

namespace palvero::detail {

class Runtime {
  public:
    /// The runtime of the process, made at its first use (a host app may set its delegates before
    /// Palvero::init) and kept for the life of the process: Palvero::shutdown() and the exit stop its
    /// threads, and nothing it holds is destroyed under a thread that still runs.
    static Runtime& instance();

    /// Stops the secure store's worker, the network workers and the event loop, writes the
    /// user-defaults suites back, and leaves every layer as a new process finds it, but for what is
    /// stored and what the host app gave: no socket, timer, call, busy mark or session value in
    /// memory of the run that ended survives it, so that a start-up brings the stored login back as
    /// at the start of a process. The delegates, the app settings' values, the source values, the
    /// extensions and the hosts stay.
    void shutdown();

    // Each layer's state, bottom to top. The platform's workers (event loop, transports, stores, the
    // calls library) keep theirs in src/platform: the stop at the process's exit reaches them.
    platform::PlatformLayer platform;
    ModelLayer model;
    ConfigLayer config;
    RestLayer rest;
    CacheLayer cache;
    RealtimeLayer realtime;
    CallsLayer calls;
    SessionState session;
    LoginGuard loginGuard;
    ExtensionRegistry extensions;

    /// The test seam: handlers that a test puts in place of the runtime's own, to record what a layer
    /// hands up or to feed it. Null puts the runtime's own back.
    struct Testing {
        static void setLoginReplies(std::shared_ptr<LoginReplies> replies);
        static void setCallReplies(std::shared_ptr<CallReplies> replies);
        static void setCallTokenReplies(std::shared_ptr<CallTokenReplies> replies);
        static void setIncomingSessionEvents(std::shared_ptr<IncomingSessionEvents> events);
        static void setIncomingCallEvents(std::shared_ptr<IncomingCallEvents> events);
        static void setIncomingText(
            std::function<void(const std::string& text, const SessionTicket& session)> reader);
        static void setReconnectTick(std::function<void()> tick);
        static void setPolledBatch(
            std::function<void(const std::optional<std::string>& data, const SessionTicket& session)> reader);
        static void setLoggedInUser(std::function<std::shared_ptr<User>()> source);
        static void setCallViewSide(std::shared_ptr<CallViewSide> side);
    };

  private:
    Runtime();
    // The part of shutdown() that forgets the run that ended.
    void forgetTheRun();
};

}  // namespace palvero::detail
