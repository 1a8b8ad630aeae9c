// A user of the chat service: values, the request body and frame dictionary it writes, its reader.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    // Local cache table and column names (internal to the library).
    /// Name of the local cache table (internal to the library).
    static constexpr std::string_view TABLE_USERS = "Users";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_UID = "uid";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_NAME = "name";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_AVATAR = "avatar";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_LINK = "link";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_ROLE = "role";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_METADATA = "metadata";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_STATUS = "status";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_STATUS_MESSAGE = "statusMessage";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_LAST_ACTIVE_AT = "lastActiveAt";
    /// Name of a local cache column (internal to the library).
    static constexpr std::string_view COLUMN_TAGS = "tags";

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
    virtual const std::optional<std::string>& uid() const;
    /// Sets uid().
    virtual void setUid(std::optional<std::string> uid);
    /// Display name.
    virtual const std::optional<std::string>& name() const;
    /// Sets name().
    virtual void setName(std::optional<std::string> name);
    /// Address of the user's picture.
    virtual const std::optional<std::string>& avatar() const;
    /// Sets avatar().
    virtual void setAvatar(std::optional<std::string> avatar);
    /// Address of the user's profile.
    virtual const std::optional<std::string>& link() const;
    /// Sets link().
    virtual void setLink(std::optional<std::string> link);
    /// The user's role on the service.
    virtual const std::optional<std::string>& role() const;
    /// Sets role().
    virtual void setRole(std::optional<std::string> role);
    /// Free data of the host app: a JSON object, or absent. A value that is not an object clears it.
    virtual const std::optional<Json>& metadata() const;
    /// Sets metadata().
    virtual void setMetadata(std::optional<Json> metadata);
    /// Presence; offline while unset.
    virtual UserStatus status() const;
    /// Sets status().
    virtual void setStatus(UserStatus status);
    /// Whether a status was ever set.
    bool isStatusSet() const noexcept { return status_.has_value(); }
    /// The user's status message.
    virtual const std::optional<std::string>& statusMessage() const;
    /// Sets statusMessage().
    virtual void setStatusMessage(std::optional<std::string> statusMessage);
    /// Time of the last activity; every assignment rounds to a whole number, halves away from zero.
    virtual double lastActiveAt() const;
    /// Sets lastActiveAt().
    virtual void setLastActiveAt(double lastActiveAt);
    /// This user has blocked the logged-in user.
    virtual bool hasBlockedMe() const;
    /// Sets hasBlockedMe().
    virtual void setHasBlockedMe(bool hasBlockedMe);
    /// The logged-in user has blocked this user.
    virtual bool blockedByMe() const;
    /// Sets blockedByMe().
    virtual void setBlockedByMe(bool blockedByMe);
    /// The user's tags.
    virtual const std::vector<std::string>& tags() const;
    /// Sets tags().
    virtual void setTags(std::vector<std::string> tags);

    /// The body of the create-user and update-user calls. "uid" is always written ("" when absent).
    virtual Json requestBody() const;
    /// The frame dictionary of `user` (empty for none), keyed by this class's column names.
    virtual Json userDictionary(const User* user) const;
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
