// The "meta" paging object of list replies, and the conversation record with its own paging object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "palvero/Json.hpp"

namespace palvero::detail {

class RecordReader;

/// The pagination block; both paging records share it.
struct Pagination {
    static constexpr std::string_view kRecordName = "Pagination";
    std::int64_t total = 0;
    std::int64_t count = 0;
    std::int64_t perPage = 0;
    std::int64_t currentPage = 0;
    std::int64_t totalPages = 0;
    static void read(RecordReader& r, Pagination& out);
};

/// The paging object of a list reply, read from the reply's top-level object.
struct Meta {
    struct DataClass_ {
        struct Cursor {
            static constexpr std::string_view kRecordName = "Meta.DataClass_.Cursor";
            std::optional<std::int64_t> value;
            std::optional<std::string> field;
            std::string affix;
            static void read(RecordReader& r, Cursor& out);
        };
        using Pagination = detail::Pagination;
        static constexpr std::string_view kRecordName = "Meta.DataClass_";
        Pagination pagination;
        Cursor cursor;
        static void read(RecordReader& r, DataClass_& out);
    };
    static constexpr std::string_view kRecordName = "Meta";
    DataClass_ meta;
    static void read(RecordReader& r, Meta& out);
};

/// A conversation object's plain fields; "lastMessage" and "conversationWith" are read from the
/// object itself.
struct ConversationInfo {
    /// The paging object of a conversation-list reply: no cursor.
    struct Meta {
        struct DataClass_ {
            using Pagination = detail::Pagination;
            static constexpr std::string_view kRecordName = "ConversationInfo.Meta.DataClass_";
            Pagination pagination;
            static void read(RecordReader& r, DataClass_& out);
        };
        static constexpr std::string_view kRecordName = "ConversationInfo.Meta";
        DataClass_ meta;
        static void read(RecordReader& r, Meta& out);
    };

    static constexpr std::string_view kRecordName = "ConversationInfo";
    std::optional<std::string> conversationId;
    std::optional<std::string> conversationType;
    std::optional<std::string> unreadMessageCount;  // the service sends the count as text
    std::optional<double> updatedAt;
    static void read(RecordReader& r, ConversationInfo& out);
};

/// Decode the paging record from the bytes of a whole reply (strict JSON, object at the top). Never throw.
std::optional<Meta> decodeMeta(std::string_view bytes, std::string* failure = nullptr);
std::optional<ConversationInfo::Meta> decodeConversationMeta(std::string_view bytes,
                                                             std::string* failure = nullptr);

}  // namespace palvero::detail
