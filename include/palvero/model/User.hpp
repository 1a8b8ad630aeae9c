// A user of the chat service: values, the request body and frame dictionary it writes, its reader.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/AppEntity.hpp"

namespace palvero {

/// A user of the chat service. `CurrentUser` and `GroupMember` derive from it.
class PALVERO_EXPORT User : public AppEntity {
  public:
    /// The facade's Palvero::UserStatus.
    using UserStatus = PalveroTypes::UserStatus;

    /// A user with every value absent, status unset, lastActiveAt 0, flags false, no tags.
    User();
    /// A user with the given uid and name; everything else as in User().
    User(std::string uid, std::string name);
    /// The full constructor (used inside the library by the receipts reader and CurrentUser).
    /// `metadata` becomes a JSON object of texts; `lastActiveAt` is rounded as by setLastActiveAt.
    User(std::string uid, std::string name, std::string avatar, std::string link, std::string role,
         const std::map<std::string, std::string>& metadata, UserStatus status, std::string statusMessage,
         double lastActiveAt, std::vector<std::string> tags);
    ~User() override;

    /// The user's id on the service.
    const std::optional<std::string>& uid() const;
    /// Sets uid().
    void setUid(std::optional<std::string> uid);
    /// Display name.
    const std::optional<std::string>& name() const;
    /// Sets name().
    void setName(std::optional<std::string> name);
    /// Address of the user's picture.
    const std::optional<std::string>& avatar() const;
    /// Sets avatar().
    void setAvatar(std::optional<std::string> avatar);
    /// Address of the user's profile.
    const std::optional<std::string>& link() const;
    /// Sets link().
    void setLink(std::optional<std::string> link);
    /// The user's role on the service.
    const std::optional<std::string>& role() const;
    /// Sets role().
    void setRole(std::optional<std::string> role);
    /// Free data of the host app: a JSON object, or absent. A value that is not an object clears it.
    const std::optional<Json>& metadata() const;
    /// Sets metadata().
    void setMetadata(std::optional<Json> metadata);
    /// Presence; offline while unset.
    UserStatus status() const;
    /// Sets status().
    void setStatus(UserStatus status);
    /// Whether a status was ever set.
    bool isStatusSet() const noexcept { return status_.has_value(); }
    /// The user's status message.
    const std::optional<std::string>& statusMessage() const;
    /// Sets statusMessage().
    void setStatusMessage(std::optional<std::string> statusMessage);
    /// Time of the last activity; every assignment rounds to a whole number, halves away from zero.
    double lastActiveAt() const;
    /// Sets lastActiveAt().
    void setLastActiveAt(double lastActiveAt);
    /// This user has blocked the logged-in user.
    bool hasBlockedMe() const;
    /// Sets hasBlockedMe().
    void setHasBlockedMe(bool hasBlockedMe);
    /// The logged-in user has blocked this user.
    bool blockedByMe() const;
    /// Sets blockedByMe().
    void setBlockedByMe(bool blockedByMe);
    /// The user's tags.
    const std::vector<std::string>& tags() const;
    /// Sets tags().
    void setTags(std::vector<std::string> tags);

    /// The body of the create-user and update-user calls. "uid" is always written ("" when absent).
    Json requestBody() const;
    /// The frame dictionary of `user` (empty for none); empty texts but uid and name are left out.
    Json userDictionary(const User* user) const;
    /// Multi-line debug text.
    virtual std::string stringValue() const;

    /// Reads a user from a service dictionary; none gives a fresh User(). Never throws.
    static Result<std::shared_ptr<User>> userFromJSON(const Json* dictionary);
    /// The same for an optional dictionary (none reads as absent).
    static Result<std::shared_ptr<User>> userFromJSON(const std::optional<Json>& dictionary);

  protected:
    /// Copies the fields (for subclasses).
    User(const User&) = default;
    /// Copies the fields (for subclasses).
    User& operator=(const User&) = default;

  private:
    std::optional<std::string> uid_;
    std::optional<std::string> name_;
    std::optional<std::string> avatar_;
    std::optional<std::string> link_;
    std::optional<std::string> role_;
    std::optional<Json> metadata_;
    std::optional<UserStatus> status_;
    std::optional<std::string> statusMessage_;
    double lastActiveAt_ = 0;
    bool hasBlockedMe_ = false;
    bool blockedByMe_ = false;
    std::vector<std::string> tags_;
};

}  // namespace palvero
