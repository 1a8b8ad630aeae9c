// Turns the receipts list of a message record into the message's receipts.
#pragma once

#include <memory>
#include <vector>

#include "model/MessageRecords.hpp"
#include "palvero/model/BaseMessage.hpp"
#include "palvero/model/MessageReceipt.hpp"

namespace palvero::detail {

/// The receipts of `message` for the receipt records it was read with, in order, skipping those
/// without a recipient; sets the message's deliveredToMeAt and readByMeAt from each receipt built. A
/// message without a receiver kind gets no receipts and is left untouched.
std::vector<std::shared_ptr<MessageReceipt>> makeMessageReceipts(BaseMessage& message,
                                                                 const std::vector<Receipt>& records);

/// What makeMessageReceipts sets of the message, without the receipts.
void applyReceiptTimes(BaseMessage& message, const std::vector<Receipt>& records);

}  // namespace palvero::detail
