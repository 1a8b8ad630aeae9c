// The record of one audio device as a call view reports it.
#pragma once

#include <string>
#include <string_view>

#include "palvero/Json.hpp"

namespace palvero::detail {

class RecordReader;

/// {"type": text, "selected": boolean}; both required, read by the strict record reader.
struct AudioModeCodable {
    static constexpr std::string_view kRecordName = "AudioModeCodable";
    std::string type;
    bool selected = false;

    static void read(RecordReader& r, AudioModeCodable& out);
    /// The record as JSON, with exactly its two keys.
    Json toJson() const;
};

}  // namespace palvero::detail
