// The checks and reply reading the user and group families share.
#include "facade/ReplyChecks.hpp"

#include "config/SDKUserDefaults.hpp"
#include "facade/SessionState.hpp"
#include "facade/SessionSteps.hpp"
#include "model/JsonHelpers.hpp"

namespace palvero::detail {

PalveroException blankUid() {
    return PalveroException("ERROR_BLANK_UID", "UID cannot be blank.Please provide a valid UID");
}

PalveroException blankGuid() {
    return PalveroException("ERROR_BLANK_GUID", "GUID cannot be blank. Please provide a valid GUID");
}

// The view is copied into a string because operator+ does not join a literal and a string_view.
PalveroException emptyArray(std::string_view what) {
    return PalveroException("ERROR_ARRAY_IS_EMPTY", "Array of " + std::string(what) + " cannot be empty");
}

bool isBlankId(std::string_view id) {
    return trimmed(id).empty();
}

PalveroException unreadableReply(std::string_view what) {
    return PalveroException("ERROR_JSON_EXCEPTION", "The reply holds no " + std::string(what) + ".");
}

// Exactly one member of the result is set. When `data` is present, `error` is not looked at.
DataObject readDataObject(const std::optional<std::string>& data,
                          const std::optional<PalveroException>& error) {
    if (!data) return {std::nullopt, error ? error : unreadableReply("data")};
    auto reply = parseResponseData(*data);
    // Text that parses to a non-object, such as `[]`, carries no reader error, so it becomes "The
    // reply holds no data object."
    if (!reply.value || !reply.value->is_object())
        return {std::nullopt, reply.error ? reply.error : unreadableReply("data object")};
    return {std::move(*reply.value), std::nullopt};
}

SessionMark SessionMark::now() {
    SessionMark mark;
    // Without a stored UID the mark keeps its initial ended ticket, so a reply to a request sent
    // before login cannot write into a session that starts later.
    if (SDKUserDefaults().getUID()) mark.session_ = SessionTicket::current();
    return mark;
}

}  // namespace palvero::detail
