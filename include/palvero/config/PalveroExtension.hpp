// The interface of an app-supplied plug-in registered with ExtensionManager.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "palvero/Export.hpp"

namespace palvero {

class BaseMessage;
class User;

/// A plug-in that sees logins, logouts and messages when the host app calls ExtensionManager's hooks.
/// Register it with ExtensionManager::add, which keeps it (as a shared_ptr) for the rest of the process.
///
/// Only getExtensionID is required. A plug-in answers a hook by overriding its method; the methods it
/// leaves alone keep their defaults, which do nothing and hand the message or list on unchanged, so a
/// plug-in that does not answer a hook is passed over. The message hooks chain the plug-ins in
/// registration order: what one returns is what the next receives, so return the value to go on with
/// (the one given, changed or not; never null). Hooks run on the thread that calls ExtensionManager,
/// with no lock of the library held: a plug-in may call the library, or add another plug-in, from inside.
class PALVERO_EXPORT PalveroExtension {
  public:
    virtual ~PalveroExtension();

    /// The plug-in's id (the library itself never asks for it).
    virtual std::string getExtensionID() = 0;
    /// Called once by ExtensionManager::add when an app id is stored: the app id and the logged-in user
    /// (null when nobody is logged in).
    virtual void onInit(const std::string& appID, const std::shared_ptr<User>& user);
    /// A user logged in (ExtensionManager::onLogin).
    virtual void onLogin(const std::shared_ptr<User>& user);
    /// A message is about to be sent; returns the message to send.
    virtual std::shared_ptr<BaseMessage> beforeMessageSent(const std::shared_ptr<BaseMessage>& message);
    /// A message was sent; returns the message to go on with.
    virtual std::shared_ptr<BaseMessage> afterMessageSent(const std::shared_ptr<BaseMessage>& message);
    /// A message arrived; returns the message to go on with.
    virtual std::shared_ptr<BaseMessage> onMessageReceived(const std::shared_ptr<BaseMessage>& message);
    /// A list of messages was fetched; returns the list to go on with.
    virtual std::vector<std::shared_ptr<BaseMessage>> onMessageListFetched(
        const std::vector<std::shared_ptr<BaseMessage>>& messages);
    /// The user logged out (ExtensionManager::onLogout).
    virtual void onLogout();
};

}  // namespace palvero
