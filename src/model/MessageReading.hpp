// The reading of the fields every record-based message shares (text, media, custom, action), and
// the small number helpers it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "model/JsonView.hpp"
#include "model/MessageRecords.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"
#include "palvero/model/BaseMessage.hpp"

namespace palvero::detail {

/// A decimal integer: an optional sign and digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text) noexcept;

/// `value` cut toward zero; NaN gives 0 and values beyond the range give its nearest end.
std::int64_t truncateToInt64(double value) noexcept;

/// What a reader does beside reading the message's fields.
enum class Reading : std::uint8_t {
    keepCopy,    ///< the message keeps a copy of the dictionary as its raw message
    noRawMessage,  ///< the message gets no raw message: the caller gives it one
    /// No raw message, and the parts keepTextAndDeferParts lets go of are checked (every error they
    /// can give is given) but not built: the caller gives the message its text.
    deferParts,
};

/// What a reader takes of the shared fields; the action and custom readers leave some out.
struct CommonReading {
    bool messageType = true;          ///< the record's "type" through the message-type parser
    bool muid = true;                 ///< "data"."muid"
    bool entitiesAndMetadata = true;  ///< "data"."entities" sender/receiver and "data"."metadata"
    Reading reading = Reading::keepCopy;  ///< what else the reader does
};

/// Reads the shared fields of `dictionary` into `message` (steps after the empty object exists) and
/// leaves the decoded record in `record` for the parser's own fields. An error means: drop the message.
std::optional<PalveroException> readCommonMessageFields(JsonView dictionary, BaseMessage& message,
                                                        Message& record, const CommonReading& reading = {});

/// The reading of a record-based message of class `M`: the shared fields are read into a fresh `M`,
/// then `ownFields(M&, const Message&, JsonView)` (returning an optional error) reads the class's
/// own, and the message keeps a copy of the dictionary (unless `reading` says the caller gives it its
/// raw message). No dictionary (an absent view) gives the empty `M` and no error.
template <class M, class OwnFields>
Result<std::shared_ptr<BaseMessage>> readRecordMessage(JsonView dictionary, OwnFields&& ownFields,
                                                       const CommonReading& reading = {}) {
    using R = Result<std::shared_ptr<BaseMessage>>;
    auto message = std::make_shared<M>();
    if (!dictionary.present()) return R::success(std::move(message));
    Message record;
    if (auto error = readCommonMessageFields(dictionary, *message, record, reading))
        return R::failure(std::move(*error));
    if (std::optional<PalveroException> error = ownFields(*message, record, dictionary)) {
        return R::failure(std::move(*error));
    }
    if (reading.reading == Reading::keepCopy) message->setRawMessage(dictionary.toJson());
    return R::success(std::move(message));
}

/// The view of `dictionary`, absent for none.
inline JsonView viewOf(const Json* dictionary) noexcept {
    return dictionary ? JsonView(*dictionary) : JsonView();
}

/// The object under `key` of `object`, or null when `object` is no object or the value is none.
const Json* objectMember(const Json* object, std::string_view key) noexcept;

}  // namespace palvero::detail
