// The audio device record.
#include "calls/AudioModeCodable.hpp"

#include "model/RecordReader.hpp"

namespace palvero::detail {

// Reads and writes an audio device record under the same two keys, "type" and "selected", in both
// directions.
void AudioModeCodable::read(RecordReader& r, AudioModeCodable& out) {
    r.text("type", out.type).boolean("selected", out.selected);
}

Json AudioModeCodable::toJson() const {
    return Json{{"type", type}, {"selected", selected}};
}

}  // namespace palvero::detail
