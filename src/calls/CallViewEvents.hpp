// Reading what the calls library's events and replies carry into the library's entities.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvero/Enumerations.hpp"

namespace palvero {
class AudioDevice;
class User;
}  // namespace palvero

namespace palvero::detail {

/// The user of a joined or left event; null when the text is not a user dictionary.
std::shared_ptr<User> userFromEvent(const std::optional<std::string>& json);
/// Every element of the array that is a user dictionary, in order; others are skipped.
std::vector<std::shared_ptr<User>> usersFromEvent(const std::optional<std::string>& json);
/// One device per element: a dictionary with a text "type" and a Boolean "selected" gives that
/// device, another dictionary nothing, any other element a device without type and selection.
std::vector<std::shared_ptr<AudioDevice>> audioDevicesFromEvent(const std::optional<std::string>& json);
/// The audio modes of a "getAudioModes:" reply: one per dictionary with a text "type" ("SPEAKER",
/// "EARPIECE", "HEADPHONES", "BLUETOOTH" in any case; any other text is the speaker).
std::vector<PalveroTypes::AudioMode> audioModesFromReply(const std::optional<std::string>& json);

}  // namespace palvero::detail
