// The service's user and member objects as records, and the presence-text rule the user readers share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvero/Enumerations.hpp"
#include "model/JsonView.hpp"
#include "palvero/Json.hpp"
#include "palvero/Result.hpp"

namespace palvero {
class User;
}  // namespace palvero

namespace palvero::detail {

class RecordReader;

/// A user object as the service sends it (user replies, the login reply, presence events, message senders).
struct PersonCodable {
    /// The user's realtime channel credentials, read from "wsChannel".
    struct WebSocketChannels {
        static constexpr std::string_view kRecordName = "PersonCodable.WebSocketChannels";
        std::optional<std::string> identity;
        std::optional<std::string> secret;
        static void read(RecordReader& r, WebSocketChannels& out);
    };

    static constexpr std::string_view kRecordName = "PersonCodable";
    std::string uid;
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> avatar;
    std::optional<std::string> link;
    std::optional<std::string> role;
    std::optional<std::string> status;
    std::optional<double> lastActiveAt;
    std::optional<std::string> statusMessage;
    std::optional<std::int64_t> credits;
    std::optional<std::string> authToken;
    std::optional<WebSocketChannels> webSocketChannels;
    std::optional<bool> blockedByMe;
    std::optional<bool> hasBlockedMe;
    std::optional<std::string> jwt;
    std::optional<std::vector<std::string>> tags;

    static void read(RecordReader& r, PersonCodable& out);
};

/// A member object of a group's member list; every key is optional.
struct GroupMemberCodable {
    static constexpr std::string_view kRecordName = "GroupMemberCodable";
    std::optional<std::string> uid;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> avatar;
    std::optional<std::string> link;
    std::optional<std::string> status;
    std::optional<std::string> role;
    std::optional<std::string> scope;
    std::optional<std::int64_t> joinedAt;
    std::optional<std::int64_t> credits;
    std::optional<bool> blockedByMe;
    std::optional<bool> hasBlockedMe;

    static void read(RecordReader& r, GroupMemberCodable& out);
};

/// The presence a reader takes from the service's status text: "online" and "available" give online,
/// anything else (other letter case, another word, absent) gives offline.
PalveroTypes::UserStatus userStatusFromServiceText(const std::optional<std::string>& text) noexcept;

/// The user of a user object already read as `record` (moved from); its metadata comes from
/// `dictionary`, the object the record was read from.
std::shared_ptr<User> makeUser(PersonCodable&& record, JsonView dictionary);

/// User::userFromJSON for a view: none (absent) gives a fresh User().
Result<std::shared_ptr<User>> readUser(JsonView dictionary);

}  // namespace palvero::detail
