// The attachments builder and the tolerant size rule of the media message reader.
#pragma once

#include <memory>
#include <vector>

#include "model/JsonView.hpp"
#include "model/MessageRecords.hpp"
#include "palvero/model/MediaMessage.hpp"

namespace palvero::detail {

/// One Attachment per record, in order, each with `size`; a text the record lacks becomes "".
std::vector<std::shared_ptr<Attachment>> makeAttachments(const std::vector<DataClass::Attachment>& records,
                                                         double size);

/// The "size" of one element of "attachments": a number as is, a text that is wholly a decimal number
/// (C locale) as that number, anything else 0.
double attachmentSize(JsonView element);

}  // namespace palvero::detail
