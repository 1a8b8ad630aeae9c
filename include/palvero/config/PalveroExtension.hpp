// The interface of an app-supplied plug-in registered with the extension registry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "palvero/Export.hpp"

namespace palvero {

class BaseMessage;
class User;

/// Only the id is required. The message hooks answer the message to go on with (by default the one given).
class PALVERO_EXPORT PalveroExtension {
  public:
    virtual ~PalveroExtension();

    /// The plug-in's id.
    virtual std::string getExtensionID() = 0;
    /// Called when the plug-in is registered and an app id is stored; `user` may be absent.
    virtual void onInit(const std::string& appID, const std::shared_ptr<User>& user);
    /// A user logged in.
    virtual void onLogin(const std::shared_ptr<User>& user);
    /// A message is about to be sent: answers the message to send.
    virtual std::shared_ptr<BaseMessage> beforeMessageSent(const std::shared_ptr<BaseMessage>& message);
    /// A message was sent: answers the message to report.
    virtual std::shared_ptr<BaseMessage> afterMessageSent(const std::shared_ptr<BaseMessage>& message);
    /// A message arrived: answers the message to deliver.
    virtual std::shared_ptr<BaseMessage> onMessageReceived(const std::shared_ptr<BaseMessage>& message);
    /// A page of messages was read: answers the page to deliver.
    virtual std::vector<std::shared_ptr<BaseMessage>> onMessageListFetched(
        const std::vector<std::shared_ptr<BaseMessage>>& messages);
    /// The user logged out.
    virtual void onLogout();
};

}  // namespace palvero
