// Reading the paging and conversation records.
#include "model/PagingRecords.hpp"

#include "model/JsonHelpers.hpp"
#include "model/RecordReader.hpp"

namespace palvero::detail {

// Maps the paging and conversation objects of a reply onto plain structs. Each read names its JSON
// keys once, and nested objects are handed to record, which calls the nested type's own read. The
// two decode functions parse a reply's bytes and run the strict reader from the top-level object
// down. A missing total under meta, for example, fails the whole decode with the path
// meta.pagination.total.
void Pagination::read(RecordReader& r, Pagination& out) {
    r.integer("total", out.total)
        .integer("count", out.count)
        .integer("per_page", out.perPage)
        .integer("current_page", out.currentPage)
        .integer("total_pages", out.totalPages);
}

void Meta::DataClass_::Cursor::read(RecordReader& r, Cursor& out) {
    r.integer("value", out.value).text("field", out.field).text("affix", out.affix);
}
void Meta::DataClass_::read(RecordReader& r, DataClass_& out) {
    r.record("pagination", out.pagination).record("cursor", out.cursor);
}
void Meta::read(RecordReader& r, Meta& out) {
    r.record("meta", out.meta);
}

void ConversationInfo::Meta::DataClass_::read(RecordReader& r, DataClass_& out) {
    r.record("pagination", out.pagination);
}
void ConversationInfo::Meta::read(RecordReader& r, Meta& out) {
    r.record("meta", out.meta);
}

// The keys are optional here, so missing or null ones stay empty. The reader converts nothing
// between kinds: an unreadMessageCount sent as the number 3 instead of "3" fails the record.
void ConversationInfo::read(RecordReader& r, ConversationInfo& out) {
    r.text("conversationId", out.conversationId)
        .text("conversationType", out.conversationType)
        .text("unreadMessageCount", out.unreadMessageCount)
        .number("updatedAt", out.updatedAt);
}

template <class R>
std::optional<R> decodeRecord(std::string_view bytes, std::string* failure) {
    std::optional<Json> parsed = parseJsonText(bytes, failure);
    // Both steps report through the same failure string, so a parse error must return before the
    // record is read.
    if (!parsed) return std::nullopt;
    return RecordReader::read<R>(*parsed, failure);
}

std::optional<Meta> decodeMeta(std::string_view bytes, std::string* failure) {
    return decodeRecord<Meta>(bytes, failure);
}
std::optional<ConversationInfo::Meta> decodeConversationMeta(std::string_view bytes, std::string* failure) {
    return decodeRecord<ConversationInfo::Meta>(bytes, failure);
}

}  // namespace palvero::detail
