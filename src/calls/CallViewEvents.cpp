// Reading what the calls library's events and replies carry.
#include "calls/CallViewEvents.hpp"

#include <algorithm>
#include <cctype>

#include "calls/AudioModeCodable.hpp"
#include "model/JsonHelpers.hpp"
#include "model/RecordReader.hpp"
#include "palvero/calls/AudioDevice.hpp"
#include "palvero/model/User.hpp"

namespace palvero::detail {
namespace {

// Event texts come from the calls library, which passes on what the calls service sent: they are
// read with the same bounds as a reply.
std::optional<Json> parsed(const std::optional<std::string>& json) {
    if (!json) return std::nullopt;
    return parseJsonText(*json);
}

// Turns away anything but an object before the user reader sees it, so a number or a text in an
// array gives null, not a user.
std::shared_ptr<User> userFrom(const Json& dictionary) {
    if (!dictionary.is_object()) return nullptr;
    return User::userFromJSON(&dictionary).value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: this form of std::equal reads as many characters from b as
    // a has and would run past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

}  // namespace

std::shared_ptr<User> userFromEvent(const std::optional<std::string>& json) {
    std::optional<Json> value = parsed(json);
    return value ? userFrom(*value) : nullptr;
}

std::vector<std::shared_ptr<User>> usersFromEvent(const std::optional<std::string>& json) {
    std::vector<std::shared_ptr<User>> users;
    std::optional<Json> value = parsed(json);
    // Absent text, text that does not parse and a value that is not an array all give an empty
    // list, so a caller cannot tell them from an empty array.
    if (!value || !value->is_array()) return users;
    for (const Json& element : *value)
        if (auto user = userFrom(element)) users.push_back(std::move(user));
    return users;
}

std::vector<std::shared_ptr<AudioDevice>> audioDevicesFromEvent(const std::optional<std::string>& json) {
    std::vector<std::shared_ptr<AudioDevice>> devices;
    std::optional<Json> value = parsed(json);
    if (!value || !value->is_array()) return devices;
    for (const Json& element : *value) {
        if (!element.is_object()) {
            devices.push_back(std::make_shared<AudioDevice>());
            continue;
        }
        RecordReader reader(element, AudioModeCodable::kRecordName);
        AudioModeCodable record;
        // The reader is checked before and after the read: a record that fails at either point
        // adds no device, and the loop goes on with the next element.
        if (!reader.failed()) AudioModeCodable::read(reader, record);
        if (!reader.failed()) devices.push_back(std::make_shared<AudioDevice>(record.type, record.selected));
    }
    return devices;
}

std::vector<PalveroTypes::AudioMode> audioModesFromReply(const std::optional<std::string>& json) {
    using AudioMode = PalveroTypes::AudioMode;
    std::vector<AudioMode> modes;
    std::optional<Json> value = parsed(json);
    if (!value || !value->is_array()) return modes;
    for (const Json& element : *value) {
        // Skipped elements leave no gap, so a mode's position in the result can differ from its
        // element's position in the array.
        if (!element.is_object()) continue;
        auto type = element.find("type");
        if (type == element.end() || !type->is_string()) continue;
        const std::string& text = type->get_ref<const std::string&>();
        // Speaker is the starting value and so is missing from the loop's list: a text that
        // matches none of the three stays speaker. For example, types "bluetooth" and "xyz" give
        // bluetooth and speaker.
        AudioMode mode = AudioMode::speaker;
        for (AudioMode m : {AudioMode::earpiece, AudioMode::headphones, AudioMode::bluetooth})
            if (equalsIgnoringCase(text, toString(m))) mode = m;
        modes.push_back(mode);
    }
    return modes;
}

}  // namespace palvero::detail
