// The service's group objects as records (group, created-group reply, join reply), and the exact
// type and scope text rules the group readers share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/JsonView.hpp"
#include "model/MessageRecords.hpp"
#include "palvero/Result.hpp"
#include "palvero/Enumerations.hpp"

namespace palvero {
class Group;
}  // namespace palvero

namespace palvero::detail {

class RecordReader;

/// A group object as the service sends it.
struct GGroup {
    struct WsChannel {
        static constexpr std::string_view kRecordName = "GGroup.WsChannel";
        std::optional<std::string> identity;
        std::optional<std::string> secret;
        std::optional<std::string> service;
        static void read(RecordReader& r, WsChannel& out);
    };
    static constexpr std::string_view kRecordName = "GGroup";
    std::optional<std::string> guid;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> icon;
    std::optional<std::string> type;
    std::optional<WsChannel> wsChannel;
    std::optional<std::int64_t> createdAt;
    std::optional<std::string> owner;
    std::optional<bool> hasJoined;
    std::optional<std::string> scope;
    std::optional<std::int64_t> joinedAt;
    std::optional<std::int64_t> membersCount;
    std::optional<std::vector<std::string>> tags;
    static void read(RecordReader& r, GGroup& out);
};

/// An object whose "data" holds a created group.
struct CreatedGroup {
    struct CreateGroup {
        static constexpr std::string_view kRecordName = "CreatedGroup.CreateGroup";
        std::string guid;
        std::string name;
        std::optional<std::string> description;
        std::optional<std::string> icon;
        std::string type;
        std::int64_t createdAt = 0;
        std::string owner;
        std::optional<bool> hasJoined;
        static void read(RecordReader& r, CreateGroup& out);
    };
    static constexpr std::string_view kRecordName = "CreatedGroup";
    CreateGroup created;
    static void read(RecordReader& r, CreatedGroup& out);
};

/// The "data" value of a join reply; its own "data" holds the entities of the join.
struct JoinedGroup {
    struct JoinedGroupData {
        static constexpr std::string_view kRecordName = "JoinedGroup.JoinedGroupData";
        std::optional<Entities> entities;
        static void read(RecordReader& r, JoinedGroupData& out);
    };
    static constexpr std::string_view kRecordName = "JoinedGroup";
    JoinedGroupData data;
    static void read(RecordReader& r, JoinedGroup& out);
};

/// Group::groupFromJSON for a view: none (absent) gives a fresh Group().
Result<std::shared_ptr<Group>> readGroup(JsonView dictionary);

// Exact comparison, letter case included, nothing trimmed; no value when no text matches.
std::optional<PalveroTypes::groupType> groupTypeFromServiceText(std::string_view text) noexcept;
std::optional<PalveroTypes::GroupMemberScopeType> memberScopeFromServiceText(std::string_view text) noexcept;

}  // namespace palvero::detail
