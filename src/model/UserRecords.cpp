// Reading the user and member records.
#include "model/UserRecords.hpp"

#include "model/RecordReader.hpp"

namespace palvero::detail {

// Maps the service's keys to record fields and its status words to a presence. Each read hands the
// reader a key together with the field it fills, and the person record takes in the channel
// credentials as a nested record under "wsChannel". The status is stored as the text that came;
// userStatusFromServiceText turns such a text into a presence as a separate step.
void PersonCodable::WebSocketChannels::read(RecordReader& r, WebSocketChannels& out) {
    r.text("identity", out.identity).text("secret", out.secret);
}

void PersonCodable::read(RecordReader& r, PersonCodable& out) {
    r.text("uid", out.uid)
        .text("name", out.name)
        .text("email", out.email)
        .text("avatar", out.avatar)
        .text("link", out.link)
        .text("role", out.role)
        .text("status", out.status)
        .number("lastActiveAt", out.lastActiveAt)
        .text("statusMessage", out.statusMessage)
        .integer("credits", out.credits)
        .text("authToken", out.authToken)
        .record("wsChannel", out.webSocketChannels)
        .boolean("blockedByMe", out.blockedByMe)
        .boolean("hasBlockedMe", out.hasBlockedMe)
        .text("jwt", out.jwt)
        .texts("tags", out.tags);
}

void GroupMemberCodable::read(RecordReader& r, GroupMemberCodable& out) {
    r.text("uid", out.uid)
        .text("name", out.name)
        .text("email", out.email)
        .text("avatar", out.avatar)
        .text("link", out.link)
        .text("status", out.status)
        .text("role", out.role)
        .text("scope", out.scope)
        .integer("joinedAt", out.joinedAt)
        .integer("credits", out.credits)
        .boolean("blockedByMe", out.blockedByMe)
        .boolean("hasBlockedMe", out.hasBlockedMe);
}

PalveroTypes::UserStatus userStatusFromServiceText(const std::optional<std::string>& text) noexcept {
    using S = PalveroTypes::UserStatus;
    // Absence must be handled first, because the comparisons below dereference the optional.
    if (!text) return S::offline;
    if (*text == "online") return S::online;
    if (*text == "offline") return S::offline;
    if (*text == "available") return S::online;
    // "Online" with a capital matches none of the exact comparisons and ends here as offline.
    return S::offline;
}

}  // namespace palvero::detail
