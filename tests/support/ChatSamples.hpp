// Message dictionaries as the chat service sends them, for the facade, end-to-end tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>

#include "palvero/Json.hpp"

namespace palvero::test {

/// A user entity as it sits inside a message's "entities".
Json userEntity(const std::string& uid, const std::string& name);
/// A text message from `sender` to the user `receiver`, sent from the device `resource`.
Json textMessageJson(std::int64_t id, const std::string& sender, const std::string& receiver,
                     const std::string& text, const std::string& resource = "other-device");
/// An image message with one attachment.
Json mediaMessageJson(std::int64_t id, const std::string& sender, const std::string& receiver);
/// A custom message carrying {"lat": 1.5, "lng": 2.5}.
Json customMessageJson(std::int64_t id, const std::string& sender, const std::string& receiver);
/// `actor` joined the group `guid`.
Json joinedActionJson(std::int64_t id, const std::string& actor, const std::string& guid);
/// A page of `count` messages of mixed kinds (text, media, custom, action in turn) as {"data": [...]}.
Json messagePage(int count);

}  // namespace palvero::test
