// The errors of a call view start that the start operations and the session controller share.
#pragma once

#include "palvero/PalveroException.hpp"

namespace palvero::detail {

/// No calls library is at hand, or it lacks a class a session needs.
inline PalveroException frameworkMissing() {
    return PalveroException("Framework Not there", "Framework not installed please install");
}

/// The active call's parties are not of the kinds a session needs.
inline PalveroException callPartiesDoNotFit() {
    return PalveroException("ERROR_INVALID_CALL_PARTICIPANTS",
                            "The call's initiator must be a user and its receiver a user, or a group for a "
                            "group call, before its call view can start.");
}

}  // namespace palvero::detail
