// The registry of the host app's plug-ins and the hooks that walk them.
#pragma once

#include <memory>
#include <vector>

#include "palvero/Export.hpp"

namespace palvero {

class BaseMessage;
class PalveroExtension;
class User;

/// The process-wide, ordered list of registered plug-ins (see PalveroExtension). The library never calls
/// these hooks itself: the host app (or a plug-in) calls them, for example around its own sends. Each
/// hook walks the plug-ins registered when it starts, in registration order, on the calling thread.
/// Any thread may register and call hooks; a plug-in added during a walk is first seen by the next.
class PALVERO_EXPORT ExtensionManager {
  public:
    /// Used only through its static members.
    ExtensionManager() = delete;

    /// Appends `palveroExtension` (null is ignored; a plug-in added twice is called twice), then calls
    /// its onInit with the stored app id and the logged-in user, when an app id is stored.
    static void add(const std::shared_ptr<PalveroExtension>& palveroExtension);
    /// Calls every plug-in's onLogin with `user`.
    static void onLogin(const std::shared_ptr<User>& user);
    /// Calls every plug-in's onLogout.
    static void onLogout();
    /// Chains `baseMessages` through every plug-in's onMessageListFetched; the list after the last one.
    static std::vector<std::shared_ptr<BaseMessage>> onMessagesFetchedList(
        const std::vector<std::shared_ptr<BaseMessage>>& baseMessages);
    /// Chains `message` through every plug-in's onMessageReceived; the message after the last one.
    static std::shared_ptr<BaseMessage> onMessageReceived(const std::shared_ptr<BaseMessage>& message);
    /// Chains `message` through every plug-in's beforeMessageSent; the message after the last one.
    static std::shared_ptr<BaseMessage> beforeMessageSent(const std::shared_ptr<BaseMessage>& message);
    /// Chains `message` through every plug-in's afterMessageSent; the message after the last one.
    static std::shared_ptr<BaseMessage> afterMessageSent(const std::shared_ptr<BaseMessage>& message);
};

}  // namespace palvero
