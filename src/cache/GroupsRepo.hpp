// The Groups table: groups of fetched group lists and created groups, and their joined mark; only the
// guids of the joined ones are read back.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cache/sqlite/Value.hpp"
#include "palvero/model/Group.hpp"

namespace palvero::detail {

class GroupsRepo {
  public:
    /// The CREATE statement of the Groups table.
    static std::string createTableQuery();
    /// The INSERT OR IGNORE of one group row; ten placeholders.
    static std::string insertQuery();
    /// The UPDATE of the joined mark; placeholders for the mark and the guid.
    static std::string updateHasJoinedQuery();
    /// The ten bound values of `group`'s row, or none when no sound row can be built (no guid, or a
    /// group type the library does not know).
    static std::optional<sqlite::Values> rowValues(const Group& group);
    /// The printable dictionary text of the metadata: `["key": value]`, `[:]` for none.
    static std::string metadataText(const std::optional<Json>& metadata);

    /// Stores one group; a group already stored keeps its row. Failures are printed, never raised.
    static void insertGroup(const Group& group);
    /// Stores the groups of one list page in one transaction (null entries and groups without a
    /// sound row are skipped). A failure is printed and leaves none of the page's rows written.
    static void insertGroups(std::span<const std::shared_ptr<Group>> groups);
    /// Sets the stored joined mark of the group with `group`'s guid. The guid matches exactly except
    /// for the letter case of ASCII letters.
    static void updateHasJoined(const Group& group);
    /// The guids of the stored groups marked joined, in the order they were stored; none when the
    /// cache cannot be opened or read (the failure is printed).
    static std::optional<std::vector<std::string>> joinedGroupGuids();
};

}  // namespace palvero::detail
