// Message dictionaries as the chat service sends them.
#include "support/ChatSamples.hpp"

#include <nlohmann/json.hpp>

namespace palvero::test {

// Builds sample messages as JSON: text, image and custom messages between two users, and a group
// join. The first three go through message(), which adds the shared envelope and the sender and
// receiver entities around the data of the kind; the join has its own envelope because its
// receiver is a group. Times are derived from the id, so the same arguments give the same message
// and a higher id is a later one. messagePage() strings the four kinds together.
Json userEntity(const std::string& uid, const std::string& name) {
    return {{"entityType", "user"},
            {"entity", {{"uid", uid}, {"name", name}, {"status", "online"}, {"lastActiveAt", 1700000000}}}};
}

namespace {

// `data` is taken by value because the entities are added to it before it is moved into the
// result. The id is sent as a string and also shifts the times: id 1005 is sent at 1700001005. The
// two uids are put in order for the conversation id, so alice to bob and bob to alice both give
// "alice_user_bob".
Json message(std::int64_t id, const std::string& sender, const std::string& receiver, const std::string& type,
             Json data) {
    data["entities"] = {{"sender", userEntity(sender, sender)}, {"receiver", userEntity(receiver, receiver)}};
    return {
        {"id", std::to_string(id)},
        {"muid", "m-" + std::to_string(id)},
        {"sender", sender},
        {"receiver", receiver},
        {"receiverType", "user"},
        {"category", "message"},
        {"type", type},
        {"sentAt", 1700000000 + id},
        {"updatedAt", 1700000000 + id},
        {"conversationId", sender < receiver ? sender + "_user_" + receiver : receiver + "_user_" + sender},
        {"data", std::move(data)}};
}

}  // namespace

Json textMessageJson(std::int64_t id, const std::string& sender, const std::string& receiver,
                     const std::string& text, const std::string& resource) {
    return message(id, sender, receiver, "text",
                   {{"text", text}, {"resource", resource}, {"metadata", {{"k", "v"}}}});
}

Json mediaMessageJson(std::int64_t id, const std::string& sender, const std::string& receiver) {
    Json attachment = {{"name", "photo.png"},
                       {"extension", "png"},
                       {"mimeType", "image/png"},
                       {"url", "https://files.palvero.test/photo.png"},
                       {"size", 20480}};
    // Json::array keeps the single attachment inside a list.
    return message(
        id, sender, receiver, "image",
        {{"text", "a photo"}, {"resource", "other-device"}, {"attachments", Json::array({attachment})}});
}

Json customMessageJson(std::int64_t id, const std::string& sender, const std::string& receiver) {
    return message(id, sender, receiver, "custom",
                   {{"customData", {{"lat", 1.5}, {"lng", 2.5}}}, {"resource", "other-device"}});
}

// The joining user is both "by" and "on", since they act on themselves, and the group is "for".
// The conversation id comes from the group alone, so it is the same for every actor.
Json joinedActionJson(std::int64_t id, const std::string& actor, const std::string& guid) {
    return {{"id", std::to_string(id)},
            {"category", "action"},
            {"type", "groupMember"},
            {"receiverType", "group"},
            {"receiver", guid},
            {"sender", actor},
            {"sentAt", 1700000000 + id},
            {"conversationId", "group_" + guid},
            {"data",
             {{"action", "joined"},
              {"resource", "other-device"},
              {"entities",
               {{"by", userEntity(actor, actor)},
                {"for",
                 {{"entityType", "group"}, {"entity", {{"guid", guid}, {"name", guid}, {"type", "public"}}}}},
                {"on", userEntity(actor, actor)}}}}}};
}

Json messagePage(int count) {
    // An explicit array, so a count of 0 gives "data": [] and not null.
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        // Ids rise from 1000 in step with the index: i = 5 gives id 1005 and, as 5 % 4 is 1, an
        // image message from bob to alice.
        const std::int64_t id = 1000 + i;
        switch (i % 4) {
            case 0:
                list.push_back(textMessageJson(id, "alice", "bob", "message number " + std::to_string(i)));
                break;
            case 1:
                list.push_back(mediaMessageJson(id, "bob", "alice"));
                break;
            case 2:
                list.push_back(customMessageJson(id, "alice", "bob"));
                break;
            default:
                list.push_back(joinedActionJson(id, "carol", "team"));
                break;
        }
    }
    return {{"data", std::move(list)}};
}

}  // namespace palvero::test
