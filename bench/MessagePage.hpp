// A message-list reply as the service sends it, for the benchmarks: mixed kinds of message with sender
// and receiver entities, receipts and metadata (about 1.6 kB a message).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"

namespace palvero::bench {

using palvero::Json;

// Builds the same JSON text on every run for a given count, since each field comes from a message
// id or a user number and not from a clock or random source. Small builders make users, groups,
// receipts and entity wrappers; one builder per message kind fills its own data and hands it to
// the shared envelope, which completes it. The page builder then picks a kind by position,
// collects the messages and serialises them once. Times are seconds counted from this base, mostly
// with the id added, so a higher id is also a later message.
constexpr std::int64_t kEpoch = 1'700'000'000;

// With `full` false only uid and name are set, which is the form receipt recipients use. Otherwise
// the values vary with n: user 4 is "available", has level 4 and was last active at 1'700'000'000
// - 68 = 1'699'999'932, while user 3 is "offline".
inline Json user(int n, bool full = true) {
    const std::string uid = "user-" + std::to_string(n);
    Json u{{"uid", uid}, {"name", "User Number " + std::to_string(n)}};
    if (!full) return u;
    u["avatar"] = "https://cdn.example.com/avatars/" + uid + ".png";
    u["link"] = "https://example.com/profile/" + uid;
    u["role"] = "default";
    u["status"] = n % 3 == 0 ? "offline" : "available";
    u["lastActiveAt"] = kEpoch - n * 17;
    u["statusMessage"] = "Working from home";
    u["metadata"] = {{"team", "support"}, {"level", n % 5}};
    // Two plain strings in braces become a JSON array. The metadata above becomes an object
    // because each of its elements is itself a pair that starts with a string.
    u["tags"] = {"beta", "staff"};
    u["blockedByMe"] = false;
    u["hasBlockedMe"] = false;
    return u;
}

// Apart from guid, name and icon, which carry n, the fields are the same for every group.
inline Json group(int n) {
    return {{"guid", "group-" + std::to_string(n)},
            {"name", "Project room " + std::to_string(n)},
            {"type", "public"},
            {"icon", "https://cdn.example.com/groups/" + std::to_string(n) + ".png"},
            {"description", "Talk about the project"},
            {"owner", "user-1"},
            {"createdAt", kEpoch - 86'400},
            {"hasJoined", true},
            {"scope", "participant"},
            {"membersCount", 42},
            {"tags", {"work"}}};
}

// Takes the entity by value and moves it in, so a temporary from user() or group() is not copied
// on the way to the wrapper.
inline Json wrapped(const char* type, Json entity) {
    return {{"entityType", type}, {"entity", std::move(entity)}};
}

// Makes `count` receipts for recipients user-10 upwards, so a count of 3 gives user-10, user-11
// and user-12. All of them share the times derived from the message id.
inline Json receipts(std::int64_t id, int count) {
    // Starting from an explicit array keeps "data" an empty list when count is 0; a default Json
    // would be null.
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"messageId", std::to_string(id)},
                        {"recipient", user(10 + i, false)},
                        {"deliveredAt", static_cast<double>(kEpoch + id + 1)},
                        {"readAt", static_cast<double>(kEpoch + id + 5)}});
    }
    return {{"data", list}};
}

// The fields every message of a list reply carries; `toGroup` picks a group or a user receiver.
inline Json envelope(std::int64_t id, const char* category, const char* type, bool toGroup, Json data) {
    // Senders cycle through user-1 to user-7: id 1000 leaves 6 when divided by 7, so user-7 sends
    // it.
    const int sender = static_cast<int>(id % 7) + 1;
    // sentAt and the times in myReceipt are integers while updatedAt, deliveredAt and readAt are
    // doubles. Id 1000 is therefore written with sentAt 1700001000 but updatedAt 1700001000.0, and
    // a reader has to take both number forms.
    Json m{{"id", std::to_string(id)},
           {"muid", "muid-" + std::to_string(id)},
           {"conversationId", toGroup ? "group_group-3" : "user-1_user_user-2"},
           {"sender", "user-" + std::to_string(sender)},
           {"receiverType", toGroup ? "group" : "user"},
           {"receiver", toGroup ? "group-3" : "user-2"},
           {"category", category},
           {"type", type},
           {"sentAt", kEpoch + id},
           {"updatedAt", static_cast<double>(kEpoch + id)},
           {"deliveredAt", static_cast<double>(kEpoch + id + 1)},
           {"readAt", static_cast<double>(kEpoch + id + 5)},
           {"myReceipt", {{"deliveredAt", kEpoch + id + 1}, {"readAt", kEpoch + id + 5}}}};
    data["resource"] = "web-" + std::to_string(sender);
    // Action and call messages bring their own entities, and these must not be overwritten. The
    // other kinds get the sender chosen above and a receiver that agrees with `toGroup`.
    if (!data.contains("entities")) {
        data["entities"] = {{"sender", wrapped("user", user(sender))},
                            {"receiver", toGroup ? wrapped("group", group(3)) : wrapped("user", user(2))}};
    }
    // Moved in last, because `data` is still read and written up to this point.
    m["data"] = std::move(data);
    return m;
}

// Even ids go to the group with three receipts, odd ids to a user with one. The optional fields
// depend on the id as well, so messages differ in which keys they have.
inline Json textMessage(std::int64_t id) {
    const bool toGroup = id % 2 == 0;
    Json m = envelope(id, "message", "text", toGroup,
                      {{"text", "Message " + std::to_string(id) +
                                    ": see you at the meeting after lunch, "
                                    "bring the notes from yesterday."},
                       {"muid", "muid-" + std::to_string(id)},
                       {"metadata", {{"reactions", {{"+1", 2}}}, {"mentions", {"user-2"}}}}});
    // Id 1000 meets this test and the next one, so it is a reply to 997 and has a reply count too;
    // 1010 is only a reply.
    if (id % 5 == 0) m["parentId"] = std::to_string(id - 3);
    if (id % 4 == 0) m["replyCount"] = 3;
    if (id % 10 == 1) {
        m["editedAt"] = static_cast<double>(kEpoch + id + 60);
        m["editedBy"] = m["sender"];
    }
    m["receipts"] = receipts(id, toGroup ? 3 : 1);
    return m;
}

// The remainder by 4 selects the kind and its file row together, so both tables must keep the same
// order. Id 1003 leaves 3 and becomes a "file" with report.pdf. The receiver depends on the
// remainder by 3 instead, so every kind can go to either receiver.
inline Json mediaMessage(std::int64_t id) {
    static const char* kinds[] = {"image", "video", "audio", "file"};
    static const char* files[][3] = {{"photo.jpg", "jpg", "image/jpeg"},
                                     {"clip.mp4", "mp4", "video/mp4"},
                                     {"voice.m4a", "m4a", "audio/mp4"},
                                     {"report.pdf", "pdf", "application/pdf"}};
    const int k = static_cast<int>(id % 4);
    const std::string url = "https://files.example.com/" + std::to_string(id) + "/" + files[k][0];
    // The size is a number for odd ids and a string for even ones. Both branches are wrapped in
    // Json because the conditional operator needs one common type.
    Json attachment{{"name", files[k][0]},
                    {"extension", files[k][1]},
                    {"mimeType", files[k][2]},
                    {"url", url},
                    {"size", id % 2 ? Json(248'113) : Json("248113")}};
    Json m = envelope(id, "message", kinds[k], id % 3 == 0,
                      {{"url", url},
                       {"text", "caption " + std::to_string(id)},
                       {"muid", "muid-" + std::to_string(id)},
                       {"attachments", {attachment}},
                       {"metadata", {{"width", 1024}, {"height", 768}}}});
    m["receipts"] = receipts(id, 2);
    return m;
}

// Leaves out receipts and entities; the envelope adds the sender and receiver entities.
inline Json customMessage(std::int64_t id) {
    return envelope(id, "custom", "location", id % 2 == 0,
                    {{"customData", {{"latitude", 52.52}, {"longitude", 13.405}, {"label", "Office"}}},
                     {"subType", "pin"},
                     {"muid", "muid-" + std::to_string(id)},
                     {"metadata", {{"pushNotification", "Shared a location"}}}});
}

// Group actions: scope changes, kicks, and edits whose "on" is the edited message itself.
inline Json actionMessage(std::int64_t id) {
    // "by" and "for" are common to the three actions, and each case adds its own "on" before the
    // whole is moved into the data.
    Json entities{{"by", wrapped("user", user(1))}, {"for", wrapped("group", group(3))}};
    Json data;
    switch (id % 3) {
        case 0:
            data["action"] = "scopeChanged";
            data["extras"] = {{"scope", {{"new", "moderator"}, {"old", "participant"}}}};
            entities["on"] = wrapped("user", user(4));
            break;
        case 1:
            data["action"] = "kicked";
            entities["on"] = wrapped("user", user(5));
            break;
        default:
            data["action"] = "edited";
            // Nests a complete text message, with its own entities and receipts. In a page, action
            // 1007 leaves 2 when divided by 3 and so carries message 1006, which the page also
            // holds as an element of its own.
            entities["on"] = wrapped("message", textMessage(id - 1));
            break;
    }
    data["entities"] = std::move(entities);
    Json m = envelope(id, "action", "groupMember", true, std::move(data));
    // The envelope gives every message a muid, so it is taken out again for actions.
    m.erase("muid");
    return m;
}

// The call sits three levels down, as the "on" entity, and its own data holds another sender and
// receiver pair. Since the outer data already has entities, the envelope adds only the resource.
inline Json callMessage(std::int64_t id) {
    const bool video = id % 2 == 0;
    Json inner{{"metadata", {{"room", "r-" + std::to_string(id)}}},
               {"resource", "web-1"},
               {"entities", {{"sender", wrapped("user", user(1))}, {"receiver", wrapped("user", user(2))}}}};
    Json call{{"sessionid", "v1.eu.session." + std::to_string(id)},
              {"status", "ended"},
              {"type", video ? "video" : "audio"},
              {"initiatedAt", kEpoch + id},
              {"joinedAt", kEpoch + id + 4},
              {"data", std::move(inner)}};
    Json data{{"action", "ended"},
              {"entities",
               {{"by", wrapped("user", user(1))},
                {"for", wrapped("user", user(2))},
                {"on", wrapped("call", std::move(call))}}}};
    return envelope(id, "call", video ? "video" : "audio", false, std::move(data));
}

// The list reply of `count` messages: of every 20, 12 text, 3 media, 2 custom, 2 action and 1 call
// message, interleaved.
inline std::string pageBytes(int count) {
    Json page = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::int64_t id = 1000 + i;
        // Ids start at 1000 and the kind follows the position: 1003 is media, 1005 custom, 1007 an
        // action, 1011 a call. A count of 0 gives an empty data array.
        switch (i % 20) {
            case 3:
            case 9:
            case 15:
                page.push_back(mediaMessage(id));
                break;
            case 5:
            case 17:
                page.push_back(customMessage(id));
                break;
            case 7:
            case 13:
                page.push_back(actionMessage(id));
                break;
            case 11:
                page.push_back(callMessage(id));
                break;
            default:
                page.push_back(textMessage(id));
                break;
        }
    }
    // Only count and per_page follow the argument; the total and the number of pages stay fixed
    // for every page size.
    Json reply{
        {"data", std::move(page)},
        {"meta",
         {{"pagination",
           {{"total", 1000},
            {"count", count},
            {"per_page", count},
            {"current_page", 1},
            {"total_pages", 10}}},
          {"cursor", {{"updatedAt", kEpoch}, {"affix", "prepend"}, {"sentAt", kEpoch}, {"id", "1000"}}}}}};
    return reply.dump();
}

}  // namespace palvero::bench
