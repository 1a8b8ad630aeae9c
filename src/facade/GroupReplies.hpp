// Reply readers of the group family that both its files use, and the join reply's reader.
#pragma once

#include <memory>
#include <string>

#include "palvero/Json.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/Result.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero::detail {

/// A reply that confirms a change: any body at all gives `onSuccess(text)`; the body is not read.
RestCompletion confirmationReply(Palvero::TextCallback onSuccess, Palvero::ErrorCallback onError,
                                 std::string text);

/// The group of a join reply's "data" object: the join's action message, whose own "data" names the
/// group under "entities" / "for" / "entity", or the group object itself, as other group replies
/// carry it.
Result<std::shared_ptr<Group>> joinedGroupFromReply(const Json& object);

}  // namespace palvero::detail
