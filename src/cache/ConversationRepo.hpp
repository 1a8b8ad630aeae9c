// The Conversations table: created and dropped with the others, never written or read.
#pragma once

#include <string>
#include <string_view>

namespace palvero::detail {

class ConversationRepo {
  public:
    static constexpr std::string_view TABLE_CONVERSATIONS = "Conversations";
    /// The CREATE statement of the Conversations table.
    static std::string createTableQuery();
};

}  // namespace palvero::detail
